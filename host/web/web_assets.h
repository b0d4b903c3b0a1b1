// The dashboard's files, built into the program (web_assets.cpp is made by
// the build from host/web/page and the charting library npm installed).
#ifndef QX768_HOST_WEB_ASSETS_H
#define QX768_HOST_WEB_ASSETS_H

#include <cstddef>

namespace host {

struct WebAsset {
    const char *path; // as requested: "/", "/assets/app.js"
    const char *type; // its Content-Type
    const unsigned char *data;
    std::size_t size;
};

extern const WebAsset kWebAssets[];
extern const std::size_t kWebAssetCount;

} // namespace host

#endif
