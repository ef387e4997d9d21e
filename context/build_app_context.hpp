// Builds the program's compiled-in application context.
#pragma once

#include <string>

#include "context/app_settings.hpp"
#include "context/permissions/command_table.hpp"
#include "platform/common/result.hpp"
#include "platform/shell/app/app_context.hpp"

namespace corv::context {

// One pass over constants. Fails only when a compiled-in text does not parse; the error
// carries the parser's text. `texts` and `version_text` differ only in tests.
Result<shell::AppContext, std::string> build_app_context(
    shell::EmbeddedPages pages, const GrantTexts& texts = {},
    std::string_view version_text = kVersionText);

}  // namespace corv::context
