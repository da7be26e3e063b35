#pragma once
// Confirming the toolkit's native dialogs (the GTK file chooser) as a click on
// their accept button would, so that the program reads what the dialog holds.

class wxDialog;

void PressAccept(wxDialog* dialog);
