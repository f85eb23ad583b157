// The template plugins that the page renderer loads for the product's other services (Apache,
// AccountUI, Portal, Lang, Urls, BasicHelper). Stand-ins for product plugins that ship outside
// this program: each gives an object without methods, so that templates of those services can
// USE them and the renderer's set-up runs as it does in the product.
//
//   Quorix::Template::Plugin::Outside::register_plugins();   // once, by the renderer
#pragma once

namespace Quorix::Template::Plugin::Outside {

void register_plugins();

}  // namespace Quorix::Template::Plugin::Outside
