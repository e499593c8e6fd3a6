#pragma once

#include <vector>

#include "remote/RemoteApi.h"

namespace remote
{
    // The page: plain HTML, CSS and JavaScript kept in the binary (no build step, nothing fetched
    // when it runs). The first asset is the page itself, at "/".
    std::vector<PageAsset> pageAssets();
}
