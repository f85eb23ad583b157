/*
 * Checks the parameter object that groups a form's numbered fields, such as x, x-0 and x-1, into
 * one ordered list under the base name. Objects are built from a form given as a value or as an
 * ordered map. new_ without a form returns the object built last, so the order of the calls
 * matters in the reuse test.
 */
#include "Quorix/Form/Param.hpp"

#include <gtest/gtest.h>

namespace {

using Quorix::Value;
using Quorix::Form::Param;
using Values = std::vector<Value>;

TEST(FormParam, NumberedFamiliesBecomeOrderedLists) {
  // The first expected value is also what param() must return for the name. The suffix of twenty
  // nines does not fit in 64 bits, so sorting must not let it wrap to a small number.
  struct Case {
    const char* what;
    Value form;
    const char* name;
    Values expected;
  } cases[] = {
      {"unsuffixed first, then by number", {{"acl", "a"}, {"acl-1", "c"}, {"acl-0", "b"}}, "acl", {"a", "b", "c"}},
      {"numbers, not text order", {{"x-10", "k"}, {"x-9", "j"}, {"x-2", "c"}}, "x", {"c", "j", "k"}},
      {"a field whose name ends in a number joins its base", {{"page", "1"}, {"page-2", "2"}}, "page", {"1", "2"}},
      {"other fields do not mix in", {{"acl", "a"}, {"acls", "z"}, {"acl_x-1", "y"}}, "acl", {"a"}},
      {"a huge suffix sorts last", {{"n-99999999999999999999", "z"}, {"n-3", "a"}}, "n", {"a", "z"}},
      {"not a suffix without the hyphen", {{"v1", "a"}}, "v1", {"a"}},
  };
  for (const auto& c : cases) {
    auto p = Param::new_({{"parseform_hr", c.form}});
    ASSERT_TRUE(p->param_list(c.name)) << c.what;
    EXPECT_EQ(*p->param_list(c.name), c.expected) << c.what;
    EXPECT_EQ(*p->param(c.name), c.expected.front()) << c.what;
  }
}

TEST(FormParam, NamesUnknownFieldsSettingAndReuse) {
  auto p = Param::new_({{"parseform_hr", {{"x", "1"}, {"x-0", "2"}, {"x-1", "3"}, {"y", "4"}}}});
  // The numbered fields appear under their base name, so four entries give two names.
  EXPECT_EQ(p->param_names(), (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(p->param_list("z"));
  EXPECT_FALSE(p->param("z"));
  p->param_set("y", {"a", "b"});
  EXPECT_EQ(*p->param_list("y"), (Values{"a", "b"}));
  // Without a form the object built last is reused.
  EXPECT_EQ(Param::new_().get(), p.get());
  EXPECT_EQ(Param::new_().get(), Param::new_().get());
}

TEST(FormParam, AnOrderedFormKeepsItsOrderWithinOneNumber) {
  // The map keeps the order of insertion, so b stays in front of a in the names.
  Quorix::IxHash form{{"b", "1"}, {"a", "2"}, {"a-1", "3"}};
  auto p = Param::new_from_form(form);
  EXPECT_EQ(p->param_names(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(*p->param_list("a"), (Values{"2", "3"}));
}

}  // namespace
