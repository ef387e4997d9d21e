/*
 * Table-driven checks of decode_channel_request: each case gives raw request text and expects an
 * exact error text and the id the answer will carry. The id is recovered whenever it can be read,
 * even from a request that is malformed, not JSON or too large, and is null otherwise. Two further
 * tests check the decoded command and arguments, including how lone surrogate escapes are read.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/shell/channel/page_channel.hpp"

namespace corv::shell {
namespace {

// One row of the table; name also names the test instance and is what PrintTo writes.
struct RequestCase {
  const char* name;
  std::string text;
  // nullptr where no number id can be read.
  nlohmann::json id;  // the id the answer carries
  std::string error;  // empty: the request is good
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

// Builds a request of exactly total bytes by padding a string argument; total must not be smaller
// than head and tail together.
std::string padded_request(size_t total) {
  std::string head = R"({"id":42,"cmd":"plugin:app|name","args":{"blob":")";
  std::string tail = R"("}})";
  return head + std::string(total - head.size() - tail.size(), 'x') + tail;
}

// Puts depth empty arrays inside one another as args, so the nesting is depth levels plus the
// outer object.
std::string nested(size_t depth) {
  return R"({"id":3,"cmd":"plugin:event|emit","args":)" + std::string(depth, '[') +
         std::string(depth, ']') + "}";
}

class DecodeChannelRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(DecodeChannelRequest, AnswersUnderTheRequestsIdWhenItHasOne) {
  const RequestCase& c = GetParam();
  // Error and id are compared separately, so a wrong error still shows whether the id was
  // recovered.
  ChannelRequest request = decode_channel_request(c.text);
  EXPECT_EQ(request.error, c.error);
  EXPECT_EQ(request.id, c.id);
}

// Limits are probed from both sides: exactly kMaxRequestBytes passes and one byte more fails; 120
// levels pass and 200000 fail. An oversized request whose id is not its first member reports a
// null id. An escaped backslash ends its string, so the brackets after it count toward depth,
// while brackets inside a string, even before an escaped quote, do not.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeChannelRequest,
    testing::Values(
        RequestCase{"good", R"({"id":7,"cmd":"plugin:app|name","args":{"a":1}})", 7, ""},
        RequestCase{"good_without_args", R"({"id":0,"cmd":"plugin:app|name"})", 0, ""},
        RequestCase{"missing_id", R"({"cmd":"plugin:app|name"})", nullptr,
                    "malformed request: `id` must be a number"},
        RequestCase{"string_id", R"({"id":"7","cmd":"plugin:app|name"})", nullptr,
                    "malformed request: `id` must be a number"},
        RequestCase{"null_id", R"({"id":null,"cmd":"plugin:app|name"})", nullptr,
                    "malformed request: `id` must be a number"},
        RequestCase{"missing_cmd", R"({"id":5})", 5, "malformed request: `cmd` must be a string"},
        RequestCase{"numeric_cmd", R"({"id":5,"cmd":12})", 5,
                    "malformed request: `cmd` must be a string"},
        RequestCase{"array", R"([1,"plugin:app|name"])", nullptr,
                    "malformed request: not an object"},
        RequestCase{"string", R"("plugin:app|name")", nullptr, "malformed request: not an object"},
        RequestCase{"empty", "", nullptr, "malformed request: not JSON"},
        RequestCase{"invalid_json", R"({"id":1,"cmd":"x",})", 1, "malformed request: not JSON"},
        RequestCase{"trailing_text", R"({"id":1,"cmd":"x"} {})", 1, "malformed request: not JSON"},
        RequestCase{"invalid_utf8", "{\"id\":1,\"cmd\":\"\xff\"}", 1,
                    "malformed request: not JSON"},
        RequestCase{"unreadable_id", R"({"id":"one","cmd":)", nullptr,
                    "malformed request: not JSON"},
        RequestCase{"lone_surrogate", R"({"id":1,"cmd":"\ud800","args":["\udc00x"]})", 1, ""},
        RequestCase{"largest_accepted", padded_request(kMaxRequestBytes), 42, ""},
        RequestCase{"oversized", padded_request(kMaxRequestBytes + 1), 42, "request too large"},
        RequestCase{"oversized_without_leading_id",
                    R"({"cmd":"x","id":1,"pad":")" + std::string(kMaxRequestBytes, 'x') + "\"}",
                    nullptr, "request too large"},
        RequestCase{"nested_deep_but_allowed", nested(120), 3, ""},
        RequestCase{"nested_too_deeply", nested(200000), 3, "malformed request: nested too deeply"},
        RequestCase{"escaped_backslash_ends_the_string",
                    R"({"id":4,"cmd":"x","args":["\\",)" + std::string(200, '[') +
                        std::string(201, ']') + "}",
                    4, "malformed request: nested too deeply"},
        RequestCase{"brackets_inside_strings_do_not_count",
                    R"({"id":4,"cmd":"x","args":")" + std::string(500, '[') + R"(\"")" + "}", 4,
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each lone half of a surrogate pair becomes U+FFFD, a complete pair becomes its one code point,
// mixed-case hex is read, and an escaped backslash before "u" keeps the text literal.
TEST(DecodeChannelRequestFields, ALoneSurrogateReadsAsTheReplacementCharacter) {
  ChannelRequest request = decode_channel_request(
      R"({"id":2,"cmd":"c","args":["cut \ud83d","\udE00\ud83d","\ud83d\ude00","\\ud83d"]})");
  ASSERT_EQ(request.error, "");
  EXPECT_EQ(request.args,
            nlohmann::json::array({"cut \uFFFD", "\uFFFD\uFFFD", "\U0001F600", "\\ud83d"}));
}

// A fractional id stays a number, command and args are kept as sent, and a request without args
// reads them as an empty object, not null.
TEST(DecodeChannelRequestFields, KeepsCommandAndArgumentsAsSent) {
  ChannelRequest request =
      decode_channel_request(R"({"id":1.5,"cmd":"plugin:event|emit","args":[1,{"b":null}]})");
  ASSERT_EQ(request.error, "");
  EXPECT_EQ(request.id, 1.5);
  EXPECT_EQ(request.command, "plugin:event|emit");
  EXPECT_EQ(request.args, nlohmann::json::parse(R"([1,{"b":null}])"));
  EXPECT_EQ(decode_channel_request(R"({"id":1,"cmd":"c"})").args, nlohmann::json::object());
}

}  // namespace
}  // namespace corv::shell
