// Quorix::Parser::Vars (stand-in): the state of the product's page parser, which lives outside
// this program. Only the name of the template file being parsed is kept here, so that reports
// about a page's phrases can say which file asked for them.
//
//   Quorix::Parser::Vars::file() = "index.html";
#pragma once

#include <string>

namespace Quorix::Parser::Vars {

// The template file being parsed; empty when none is.
std::string& file();

}  // namespace Quorix::Parser::Vars
