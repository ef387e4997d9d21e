// Domain to ASCII through ICU's UTS #46 implementation.
#include <unicode/uidna.h>

#include <memory>
#include <mutex>

#include "platform/url/host.hpp"

namespace corv::url::detail {
namespace {

// Lets unique_ptr release the ICU object with uidna_close.
struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Opened on the first call, with bidi and CONTEXTJ checks and nontransitional processing; when
// opening fails the pointer stays null and every non-ASCII domain fails.
const UIDNA* uts46() {
  static std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (U_FAILURE(status)) idna = nullptr;
    return std::unique_ptr<UIDNA, IdnaCloser>(idna);
  }();
  return instance.get();
}

// Errors that browsers do not treat as failures: hyphen placement, empty labels and the DNS
// length limits.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    // All-ASCII names are only lowercased: browsers accept them whatever UTS #46 says.
    std::string out(domain);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    return out;
  }
  const UIDNA* idna = uts46();
  // The limit keeps size * 4 + 64 within int32_t for the buffer length passed to ICU.
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  // A first guess at the result's length; on overflow ICU returns the length it needs and the
  // second attempt allocates that plus one.
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<size_t>(length) + 1, '\0');
      continue;
    }
    // Any error outside kIgnoredErrors fails the name, as does an overflow on the second attempt.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
  }
  return std::nullopt;
}

}  // namespace corv::url::detail
