/*
 * Joins the display name and the version around " v" once.
 */
#include "zarnit_common/standalone/PluginProductTitle.h"

const std::string& getProductTitle()
{
    static const std::string title = std::string (productDisplayName) + " v" + productVersion;
    return title;
}
