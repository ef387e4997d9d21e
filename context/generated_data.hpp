// Data generated at build time from frontend/, icons/ and context/page_api/.
#pragma once

#include <cstddef>

namespace corv::context::generated {

extern const unsigned char kFallbackPage[];  // Brotli stream of frontend/index.html
extern const std::size_t kFallbackPageSize;
extern const unsigned char kProductIcon[];  // raw RGBA of icons/32x32.png
extern const std::size_t kProductIconSize;
extern const unsigned kProductIconWidth;
extern const unsigned kProductIconHeight;
extern const unsigned char kPageApiCore[];
extern const std::size_t kPageApiCoreSize;
extern const unsigned char kPageApiDeepLink[];
extern const std::size_t kPageApiDeepLinkSize;
extern const unsigned char kPageApiNotification[];
extern const std::size_t kPageApiNotificationSize;
extern const unsigned char kPageApiOpener[];
extern const std::size_t kPageApiOpenerSize;

}  // namespace corv::context::generated
