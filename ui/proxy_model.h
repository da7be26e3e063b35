#pragma once

// The preview's geometry and its "WORKING" overlay, apart from the window so
// that both can be checked without a display.

#include <wx/gdicmn.h>

class wxImage;

// Where an image of imageSize is drawn in a client area of clientSize: centred
// (rounded towards minus infinity), never left of or above the area's origin,
// and on even coordinates so that the picture does not shift by one pixel
// between frames of slightly different size.
wxPoint gProxyImageOffset(const wxSize& clientSize, const wxSize& imageSize);

// Vertical position of the overlay's centre line in an image of that height.
int gProxyWorkingLine(int imageHeight);

// Draws the overlay's box with its shadow into an 8-bit RGB image, centred
// horizontally on the working line. The caller passes its own copy: the
// pipeline's preview image is never drawn into.
void gDrawWorkingBoxes(wxImage& image);
