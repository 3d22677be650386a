#include "images.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/log.h>

namespace tovelwin {

namespace {

template <class Handler> void addHandler(wxBitmapType type)
{
    if (wxImage::FindHandler(type) == nullptr)
        wxImage::AddHandler(new Handler);
}

}  // namespace

void registerImageHandlers()
{
    addHandler<wxPNGHandler>(wxBITMAP_TYPE_PNG);
    addHandler<wxGIFHandler>(wxBITMAP_TYPE_GIF);
    addHandler<wxICOHandler>(wxBITMAP_TYPE_ICO);
    addHandler<wxJPEGHandler>(wxBITMAP_TYPE_JPEG);
    addHandler<wxTIFFHandler>(wxBITMAP_TYPE_TIFF);
    addHandler<wxXPMHandler>(wxBITMAP_TYPE_XPM);
}

wxImage loadImageQuietly(const wxString &path)
{
    wxImage image;
    // A file that cannot be read is the caller's result to report, not a
    // log message (which would become a box waiting for a person).
    wxLogNull quiet;
    if (wxFileExists(path))
        image.LoadFile(path, wxBITMAP_TYPE_ANY);
    return image;
}

void drawImage(wxWindow *window, const wxImage &image, std::optional<wxPoint> at)
{
    if (!image.IsOk())
        return;
    wxImage picture = image;
    wxPoint origin(0, 0);
    if (at) {
        origin = *at;
    } else {
        // Scaling to an empty area has no meaning (and the toolkit refuses it).
        const wxSize client = window->GetClientSize();
        if (client.x <= 0 || client.y <= 0)
            return;
        picture = image.Scale(client.x, client.y, wxIMAGE_QUALITY_NORMAL);
    }
    const wxBitmap bitmap(picture);
    if (!bitmap.IsOk())
        return;
    wxMemoryDC source;
    source.SelectObjectAsSource(bitmap);
    wxClientDC target(window);
    target.Blit(origin.x, origin.y, picture.GetWidth(), picture.GetHeight(), &source, 0, 0, wxCOPY, false);
}

}  // namespace tovelwin
