// Images drawn straight into a window ("bitmap", "pixmap") and the image
// formats they read.
#ifndef TOVELWIN_PRIMITIVES_IMAGES_H
#define TOVELWIN_PRIMITIVES_IMAGES_H

#include <optional>

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/window.h>

namespace tovelwin {

// Registers the PNG, GIF, ICO, JPEG, TIFF and XPM readers once (BMP is
// always there): every primitive that reads an image file (pictures, tool
// bar buttons, the frame's icon, tree images) calls this one function.
// Formats registered already are left as they are.
void registerImageHandlers();

// Loads an image file of any registered format; an invalid image when the
// file is missing or cannot be decoded. Nothing is logged.
wxImage loadImageQuietly(const wxString &path);

// Copies the image onto the window's client area: at `at` in its own size,
// or, without a point, scaled to the client area at (0, 0). The window does
// not keep the picture; its next repaint paints over it. Nothing is drawn
// for an invalid image or an empty client area.
void drawImage(wxWindow *window, const wxImage &image, std::optional<wxPoint> at);

}  // namespace tovelwin

#endif
