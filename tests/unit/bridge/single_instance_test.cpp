// The bus name and object path of the single-instance hand-over, from the identifier.
#include <gtest/gtest.h>

#include "platform/shell/plugins/plugins.hpp"

namespace corv::shell {
namespace {

// Each dot-separated part of the identifier becomes one element of the bus name and interface and
// one segment of the object path, and SingleInstance is appended to all three.
TEST(SingleInstanceNames, DerivedFromTheIdentifier) {
  auto names = single_instance_names("com.corvantile.desktop");
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(names->bus_name, "com.corvantile.desktop.SingleInstance");
  EXPECT_EQ(names->object_path, "/com/corvantile/desktop/SingleInstance");
  EXPECT_EQ(names->interface, "com.corvantile.desktop.SingleInstance");
}

// Hyphens and spaces become underscores, a part starting with a digit gets a leading underscore,
// and the empty part between ".." is dropped.
TEST(SingleInstanceNames, CharactersABusNameCannotHoldAreReplaced) {
  auto names = single_instance_names("org.example-app.2nd..x y");
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(names->bus_name, "org.example_app._2nd.x_y.SingleInstance");
  EXPECT_EQ(names->object_path, "/org/example_app/_2nd/x_y/SingleInstance");
}

// An empty identifier, one made only of dots, and a 300-byte one are all refused with no names.
TEST(SingleInstanceNames, NothingUsableGivesNoName) {
  EXPECT_FALSE(single_instance_names("").has_value());
  EXPECT_FALSE(single_instance_names("...").has_value());
  EXPECT_FALSE(single_instance_names(std::string(300, 'a')).has_value());
}

}  // namespace
}  // namespace corv::shell
