#pragma once
// The container of a file FreeImage knows by `format` (kept apart from
// file_container.h, which the readers of camera data include, so that
// FreeImage's header goes only where it is called).

#include "image/decoder/camera_read/file_container.h"

#include <FreeImage.h>

gFileContainer gFileContainerOf(FREE_IMAGE_FORMAT format);
