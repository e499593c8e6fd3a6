/*
 * Lists the page, its script and its style sheet from the binary's data; "/" stays first because
 * RemoteApi::page() sends the front one.
 */
#include "remote/RemotePage.h"

#include <RemotePageData.h>

namespace remote
{
    std::vector<PageAsset> pageAssets()
    {
        return {
            { "/", "text/html; charset=utf-8", RemotePageData::index_html, RemotePageData::index_htmlSize },
            { "/app.js", "text/javascript; charset=utf-8", RemotePageData::app_js, RemotePageData::app_jsSize },
            { "/style.css", "text/css; charset=utf-8", RemotePageData::style_css, RemotePageData::style_cssSize },
        };
    }
}
