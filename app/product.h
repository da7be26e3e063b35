#pragma once
// The product's name, version and web page, each in one place.

#define MZ_APP_NAME "Mezzotone"
#define MZ_APP_VERSION "1.3.3"

// The page that "Mezzotone Online..." opens.
#define MZ_PRODUCT_WEB_PAGE "https://mezzotone.example.org/"
