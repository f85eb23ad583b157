/*
 * Evaluates parsed template documents by walking a Document's node tree against a store of
 * variables and appending the resulting text to a string. Context::render copies the context's
 * store, adds the caller's variables and hands the fetched document to a Renderer that lives for
 * that one rendering. There exec runs statements and returns a Flow telling enclosing blocks and
 * loops whether to go on, while eval computes expressions. Included templates and blocks run in
 * the same Renderer and share its limits. Plugins, text functions and shared maps come from
 * process-wide registries, which must be filled before a template that uses them is rendered.
 */
#include "Quorix/Template/Engine/Context.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <cstdio>
#include <limits>

#include "Quorix/Local.hpp"
#include "Quorix/Template/Engine/VMethods.hpp"

namespace Quorix::Template::Engine {

// Keyed by the full name that Context::plugin builds, a plugin base, "::" and the module name. The
// map is a function-local static, so it is built on the first call and can already be filled
// during static initialization, whatever the order of the source files.
std::map<std::string, PluginFactory, std::less<>>& plugin_classes() {
  static std::map<std::string, PluginFactory, std::less<>> m;
  return m;
}
// Shared by two callers: the filters named in the context's options and the function a code-map
// read may name. Both look the function up at the moment of use, so registering it late is enough
// as long as it precedes the rendering.
std::map<std::string, TextFunction, std::less<>>& text_functions() {
  static std::map<std::string, TextFunction, std::less<>> m;
  return m;
}
std::map<std::string, std::shared_ptr<NamespaceHandler>, std::less<>>& namespace_handlers() {
  static std::map<std::string, std::shared_ptr<NamespaceHandler>, std::less<>> m;
  return m;
}
// The registry holds plain pointers and does not own the maps. A registered Value must outlive
// each rendering that reads or writes it, and a template's write changes the program's own Value.
std::map<std::string, Value*, std::less<>>& code_maps() {
  static std::map<std::string, Value*, std::less<>> m;
  return m;
}
// Called with the dotted path that had no value; its answer takes the variable's place in the
// expression. Until it is replaced, such a variable reads as empty text.
std::function<Value(std::string_view)>& undefined_variable_hook() {
  static std::function<Value(std::string_view)> hook = [](std::string_view) { return Value(""); };
  return hook;
}

namespace {

// Limits INCLUDE and PROCESS calls open at once. A document that includes itself is refused
// earlier by name, so this mainly stops blocks that call themselves.
constexpr int kMaxDepth = 200;
// The deepest evaluation of one rendering, included templates and blocks together: well
// within the stack, and far beyond any page.
constexpr int kMaxRenderNesting = 8 * MAX_NESTING;
// A range holds at most this many items plus one.
constexpr std::uint64_t kMaxRangeWidth = 1000000;

// How a statement ended. Next and Last travel up through Block, If and Filter nodes until the
// nearest foreach consumes them; an include drops them, so they do not reach a loop in the calling
// template.
enum class Flow { Normal, Next, Last };

// A name that begins with "_" or "." is private: no path reads or sets it, at any of its
// segments, the first included.
bool is_private(std::string_view name) { return !name.empty() && (name[0] == '_' || name[0] == '.'); }

// The remainder as the reference language computes it: on the operands' integer parts as
// unsigned 64-bit magnitudes while both fit, else in floating point; the result takes the sign
// of the right operand. No operand can make it overflow.
Var modulo(const Number& x, const Number& y) {
  // Two to the 64th, which a double holds exactly. The largest unsigned 64-bit integer has no
  // exact double, so the test is "less than this" and the cast below stays defined.
  constexpr double kTwoTo64 = 18446744073709551616.0;
  struct Magnitude {
    bool negative = false;
    bool fits = true;  // within the unsigned 64-bit range
    std::uint64_t u = 0;
    double d = 0;
  };
  auto magnitude_of = [&](const Number& n) {
    Magnitude m;
    if (n.is_int) {
      m.negative = n.i < 0;
      // Negating after the cast to unsigned gives the smallest signed integer its magnitude, 2 to
      // the 63rd, where negating the signed value would overflow.
      m.u = m.negative ? 0 - static_cast<std::uint64_t>(n.i) : static_cast<std::uint64_t>(n.i);
      m.d = static_cast<double>(m.u);
      return m;
    }
    m.negative = n.d < 0;
    m.d = std::fabs(n.d);
    m.fits = m.d < kTwoTo64;  // NaN does not fit
    // The cast drops the fraction, so 7.9 % 3 is computed as 7 % 3 and gives 1.
    if (m.fits) m.u = static_cast<std::uint64_t>(m.d);
    return m;
  };
  Magnitude left = magnitude_of(x), right = magnitude_of(y);
  // Floating-point path, for a magnitude of 2 to the 64th or more. For example, 1e20 % 7 has the
  // remainder 2, while -1e20 % 7 has differing signs and becomes 7 - 2 = 5.
  if (!right.fits || !left.fits) {
    double dl = left.d, dr = right.d;
    if (right.fits) {  // only the left operand is too large: both are rounded to whole numbers
      dl = std::floor(dl + 0.5);
      if (!y.is_int) dr = std::floor(dr + 0.5);
    }
    // The check comes after the rounding because rounding can produce the zero: a right operand of
    // 0.4 becomes 0 here.
    if (dr == 0) throw TemplateError("undef", "Illegal modulus zero");
    double r = std::fmod(dl, dr);
    if (left.negative != right.negative && r != 0) r = dr - r;
    return Var(Value(right.negative ? -r : r));
  }
  // The integer part counts, so 10 % 0.5 ends here too. Without the check the next line would
  // divide by zero.
  if (right.u == 0) throw TemplateError("undef", "Illegal modulus zero");
  std::uint64_t r = left.u % right.u;
  // With differing signs the remainder is measured from the other side: -7 % 3 gives 3 - 1 = 2,
  // and 7 % -3 gives 2 here and -2 below. With equal signs, -7 % -3 stays at 1 and becomes -1.
  if (left.negative != right.negative && r != 0) r = right.u - r;
  if (!right.negative) {
    // A positive result above the signed range is still a whole number and is returned as an
    // unsigned one.
    if (r <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return Var(Value(static_cast<std::int64_t>(r)));
    return Var(Value(r));
  }
  // The negative side reaches one further than the positive: a remainder of exactly 2 to the 63rd
  // is the smallest signed integer. Anything larger is returned as a double.
  if (r <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
    return Var(Value(static_cast<std::int64_t>(0 - r)));
  return Var(Value(-static_cast<double>(r)));
}

// A bound of a range: its integer part, which must lie within the 64-bit range.
std::int64_t range_bound(const Var& v) {
  if (auto n = to_number(v.v).integer_part()) return *n;
  throw TemplateError("undef", "Range iterator outside integer range");
}

// ---- the loop iterator ----

class Loop : public Object {
 public:
  // Shares ownership of the items with the foreach that made it, so the iterator stays usable if a
  // template keeps it under another name.
  Loop(std::shared_ptr<const Value> items, std::size_t index) : items_(std::move(items)), index_(index) {}
  std::string class_name() const override { return "Template::Iterator"; }
  // Positions are computed from the index on each call. In a list of three at index 0, count is 1,
  // first is 1, last is 0 and parity is "odd". An unknown name answers nullopt, which ident turns
  // into an undefined variable; prev and next at the ends answer an empty Var.
  std::optional<Var> method(Context&, std::string_view name, std::vector<Var>&) override {
    const Value& items = *items_;
    const auto size = static_cast<std::int64_t>(items.size());
    const auto idx = static_cast<std::int64_t>(index_);
    if (name == "size") return Var(Value(size));
    if (name == "max") return Var(Value(size - 1));
    if (name == "index") return Var(Value(idx));
    if (name == "count" || name == "number") return Var(Value(idx + 1));
    if (name == "first") return Var(Value(idx == 0 ? 1 : 0));
    if (name == "last") return Var(Value(idx == size - 1 ? 1 : 0));
    if (name == "prev") return idx > 0 ? Var(items[index_ - 1]) : Var();
    if (name == "next") return idx + 1 < size ? Var(items[index_ + 1]) : Var();
    if (name == "odd") return Var(Value((idx + 1) % 2 ? 1 : 0));
    if (name == "even") return Var(Value((idx + 1) % 2 ? 0 : 1));
    if (name == "parity") return Var(Value((idx + 1) % 2 ? "odd" : "even"));
    return std::nullopt;
  }
  // One Loop object serves all turns of a loop; foreach moves it here before each run of the body.
  void set_index(std::size_t i) { index_ = i; }

 private:
  std::shared_ptr<const Value> items_;
  std::size_t index_;
};

}  // namespace

// ---- the renderer: one rendering, with its store and output ----

class Renderer {
 public:
  Renderer(Context& ctx, Stash& stash) : ctx_(ctx), stash_(&stash) {}

  // Runs a whole document. It stays on docs_ while it runs, which makes its blocks callable by
  // name and keeps its tree alive. Both lists are unwound on an exception as well, since enter
  // would otherwise report a false recursion for that name later.
  void document(const std::shared_ptr<const Document>& doc, std::string& out) {
    enter(doc->name);
    docs_.push_back(doc);
    try {
      exec(doc->root, out);
    } catch (...) {
      docs_.pop_back();
      leave(doc->name);
      throw;
    }
    docs_.pop_back();
    leave(doc->name);
  }

 private:
  Context& ctx_;
  Stash* stash_;
  std::vector<std::shared_ptr<const Document>> docs_;
  std::vector<std::string> visiting_;
  int depth_ = 0;

  // Throws before adding the name, so a failed enter needs no leave. That is why document calls it
  // outside its try block.
  void enter(const std::string& name) {
    if (std::find(visiting_.begin(), visiting_.end(), name) != visiting_.end())
      throw TemplateError("file", "recursion into '" + name + "'");
    visiting_.push_back(name);
  }
  void leave(const std::string&) { visiting_.pop_back(); }

  // Statements and expressions being evaluated, over all documents and blocks of the
  // rendering: each document's tree is bounded, but INCLUDEs stack them.
  int nesting_ = 0;
  class Nested {
   public:
    explicit Nested(int& n) : n_(n) {
      if (++n_ > kMaxRenderNesting) {
        // A constructor that throws gets no destructor call, so the count is taken back by hand.
        --n_;
        throw TemplateError("undef",
                            "the templates are nested more than " + std::to_string(kMaxRenderNesting) + " levels deep");
      }
    }
    ~Nested() { --n_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    int& n_;
  };

  // Appends a statement's output to out and reports how it ended. A node that is not a statement
  // falls to the default case and is printed as an expression.
  Flow exec(const Node& n, std::string& out) {
    Nested nested(nesting_);
    switch (n.kind) {
      case Kind::Block:
        for (const auto& k : n.kids) {
          const Flow f = exec(k, out);
          // Stops the rest of the block and passes NEXT or LAST on to the enclosing statement.
          if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
      case Kind::Text:
        out += n.text;
        return Flow::Normal;
      case Kind::Get: {
        Var v = eval(n.kids[0]);
        if (v.obj) out += v.obj->class_name();
        else append_text(out, v.v);
        return Flow::Normal;
      }
      case Kind::Call:
        eval(n.kids[0]);
        return Flow::Normal;
      case Kind::Set:
        // The kids are pairs of target and value, handled in order, so a later pair sees what an
        // earlier one set.
        for (std::size_t k = 0; k + 1 < n.kids.size(); k += 2) {
          if (n.op == SET_DEFAULT) {
            Var cur = eval(n.kids[k]);
            // A default replaces any false value, not just a missing one. An undefined variable is
            // judged by what the undefined-variable hook answers for it.
            if (truth_of(cur)) continue;
          }
          assign(n.kids[k], eval(n.kids[k + 1]));
        }
        return Flow::Normal;
      case Kind::If: {
        // Kids are condition and body pairs, with an optional else body last. With five kids the
        // conditions sit at 0 and 2, and k ends at 4, the else body. Only the first condition is
        // negated.
        std::size_t k = 0;
        for (; k + 1 < n.kids.size(); k += 2) {
          bool t = truth_of(eval(n.kids[k]));
          if (k == 0 && n.op == IF_NEGATED) t = !t;
          if (t) return exec(n.kids[k + 1], out);
        }
        if (k < n.kids.size()) return exec(n.kids[k], out);
        return Flow::Normal;
      }
      case Kind::Foreach:
        return foreach (n, out);
      case Kind::Next:
        return Flow::Next;
      case Kind::Last:
        return Flow::Last;
      case Kind::Include:
        include(n, out);
        return Flow::Normal;
      case Kind::Use: {
        std::vector<Var> args = eval_args(n.kids);
        stash_->set(n.text, ctx_.plugin(n.callee, std::move(args)));
        return Flow::Normal;
      }
      case Kind::Filter: {
        // The body is collected apart, so nothing reaches out if the body or a filter throws. The
        // filters then apply in order, each to the previous one's result. A NEXT or LAST inside is
        // returned only after the text gathered so far has been filtered and written.
        std::string inner;
        const Flow f = exec(n.kids[0], inner);
        for (std::size_t k = 1; k < n.kids.size(); ++k) inner = filter(n.kids[k], inner);
        out += inner;
        return f;
      }
      default: {
        Var v = eval(n);
        append_text(out, v.v);
        return Flow::Normal;
      }
    }
  }

  // A name in the options' filters wins over a built-in one, and a function missing behind it is
  // an error rather than a fall back to the built-in. The evaluated arguments reach built-in
  // filters only; a registered text function gets just the text.
  std::string filter(const Node& spec, const std::string& text) {
    std::vector<Var> args = eval_args(spec.kids);
    const auto& custom = ctx_.options().filters;
    if (auto it = custom.find(spec.text); it != custom.end()) {
      auto fn = text_functions().find(it->second);
      if (fn == text_functions().end()) throw TemplateError("filter", spec.text + ": filter not found");
      return text_of(fn->second(Value(text)));
    }
    if (auto r = VMethods::builtin_filter(spec.text, text, args)) return *r;
    throw TemplateError("filter", spec.text + ": filter not found");
  }

  // Turns the value into a list first: a hash gives one item with "key" and "value" for each
  // entry, a single true value gives a list of one, and a false value such as empty text gives no
  // turns.
  Flow foreach (const Node& n, std::string & out) {
    Var list = eval(n.kids[0]);
    Value items;
    if (list.obj) {
      items = Value::array({text_of(list)});
    } else if (!truth_of(list)) {
      return Flow::Normal;
    } else if (list.v.is_array()) {
      items = std::move(list.v);
    } else if (list.v.is_object()) {
      items = Value::array();
      for (auto it = list.v.begin(); it != list.v.end(); ++it)
        items.push_back(Value::object({{"key", it.key()}, {"value", it.value()}}));
    } else {
      items = Value::array({list.v});
    }
    if (items.empty()) return Flow::Normal;
    // The items are the loop's own copy, so a body that changes the source list does not change
    // the turns.
    auto shared = std::make_shared<const Value>(std::move(items));
    const Value& all = *shared;
    // Without a loop variable each item's keys become variables: the whole loop then works on a
    // copy of the store, so that nothing it sets stays behind.
    Stash local;
    Local<Stash*> outer(stash_, stash_);  // the outer store is back however the loop ends
    if (n.text.empty()) {
      local = *stash_;
      stash_ = &local;
    }
    Var saved_loop;
    // Looked up after the possible switch of stores, so that the variable is saved from and put
    // back into the store the loop writes to.
    const bool had_loop = stash_->find("loop") != nullptr;
    if (had_loop) saved_loop = *stash_->find("loop");
    auto loop = std::make_shared<Loop>(shared, 0);
    Flow result = Flow::Normal;
    for (std::size_t k = 0; k < all.size(); ++k) {
      loop->set_index(k);
      stash_->set("loop", Var(std::static_pointer_cast<Object>(loop)));
      if (!n.text.empty()) {
        // With a loop variable the loop works in the current store, so the variable keeps its last
        // item after the loop.
        stash_->set(n.text, Var(all[k]));
      } else if (all[k].is_object()) {
        for (auto it = all[k].begin(); it != all[k].end(); ++it) stash_->set(it.key(), Var(it.value()));
      }
      // Next needs no case of its own: the body has already stopped, and the loop takes the next
      // item. Neither Next nor Last goes beyond this loop.
      const Flow f = exec(n.kids[1], out);
      if (f == Flow::Last) break;
    }
    // Gives an enclosing loop its own iterator back once a nested one has ended.
    if (had_loop) stash_->set("loop", saved_loop);
    else stash_->set("loop", Var());
    return result;
  }

  struct Callable {
    // Keeps the document alive while body points into it; a PROCESS inside the block may replace
    // the context's entry for the same name.
    std::shared_ptr<const Document> doc;
    const Node* body = nullptr;  // a block, or nullptr for the whole document
  };

  // Searches the open documents from the innermost outwards, then the blocks left by earlier
  // PROCESS calls, and last the template files. A block therefore hides a file of the same name,
  // and an included template's block hides its caller's.
  Callable find_template(const std::string& name) {
    for (auto it = docs_.rbegin(); it != docs_.rend(); ++it) {
      auto b = (*it)->blocks->find(name);
      if (b != (*it)->blocks->end()) return {*it, &b->second};
    }
    if (auto b = ctx_.blocks_.find(name); b != ctx_.blocks_.end())
      return {b->second, &b->second->blocks->find(name)->second};
    return {ctx_.template_(name), nullptr};
  }

  void include(const Node& n, std::string& out) {
    const std::string name = text_of(eval(n.kids[0]));
    const bool process = n.op == INCLUDE_PROCESS;
    if (++depth_ > kMaxDepth) {
      // The guard below does not exist yet, so this exit must lower the count itself.
      --depth_;
      throw TemplateError("file", "recursion limit reached in '" + name + "'");
    }
    struct DepthGuard {
      int& d;
      ~DepthGuard() { --d; }
    } guard{depth_};
    // Done before any variable is set, so a missing template leaves the caller's store as it was.
    Callable c = find_template(name);
    // Declared before the Local, so it is destroyed after it: stash_ points to the outer store
    // again before this copy goes away.
    Stash local;
    Local<Stash*> outer(stash_, stash_);  // the caller's store is back however the template ends
    if (!process) {
      local = *stash_;
      stash_ = &local;
    }
    const Node& sets = n.kids[1];
    // Runs after the switch of stores: an INCLUDE's arguments stay in its copy, while a PROCESS's
    // arguments stay set in the caller. Each value can use the ones set before it.
    for (std::size_t k = 0; k + 1 < sets.kids.size(); k += 2) assign(sets.kids[k], eval(sets.kids[k + 1]));
    if (c.body) {
      exec(*c.body, out);
    } else {
      document(c.doc, out);
      // A processed document's blocks become callable by the templates that follow, once it has
      // rendered without an error. They are kept in the context, beyond this rendering, and a
      // later block of the same name replaces an earlier one.
      if (process)
        for (const auto& [bname, body] : *c.doc->blocks) ctx_.blocks_[bname] = c.doc;
    }
  }

  std::vector<Var> eval_args(const std::vector<Node>& nodes) {
    std::vector<Var> args;
    args.reserve(nodes.size());
    for (const auto& a : nodes) args.push_back(eval(a));
    return args;
  }

  // A dynamic segment takes its name from an expression, evaluated on each call. The privacy tests
  // in ident and assign look at this result, so a computed name starting with "_" is tested like a
  // written one.
  std::string seg_name(const Node& seg) {
    if (seg.op & SEG_DYNAMIC_NAME) return text_of(eval(seg.kids[0]));
    return seg.text;
  }

  std::vector<Var> seg_args(const Node& seg) {
    std::vector<Var> args;
    if (!(seg.op & SEG_HAS_ARGS)) return args;
    // In a dynamic segment kid 0 is the name expression, so the arguments start at 1.
    const std::size_t start = (seg.op & SEG_DYNAMIC_NAME) ? 1 : 0;
    for (std::size_t k = start; k < seg.kids.size(); ++k) args.push_back(eval(seg.kids[k]));
    return args;
  }

  // Builds the path for the hook. A dynamic segment appears as "$" and its expression is not run
  // again, so a path of a, a computed name and c is reported as "a.$.c".
  Var undefined(const Node& id) {
    std::string name;
    for (const auto& seg : id.kids) {
      if (!name.empty()) name.push_back('.');
      name += (seg.op & SEG_DYNAMIC_NAME) ? "$" : seg.text;
    }
    return Var(undefined_variable_hook()(name));
  }

  // A variable's value, walking the path with pointers into the store so that list and hash
  // methods that change their value (push, delete, ...) change the stored one.
  Var ident(const Node& id) {
    const Node& first = id.kids[0];
    const std::string root = seg_name(first);
    if (is_private(root)) return undefined(id);
    Var* slot = stash_->find_mutable(root);
    if (!slot || !slot->defined()) return undefined(id);
    // From here on the current value is in one of two places: ptr is set while the path is still
    // inside the store, and is null once the value is an object or a method's result, held in tmp.
    Value* ptr = slot->obj ? nullptr : &slot->v;
    Var tmp;
    if (slot->obj) tmp = *slot;
    for (std::size_t k = 1; k < id.kids.size(); ++k) {
      const Node& seg = id.kids[k];
      const std::string name = seg_name(seg);
      std::vector<Var> args = seg_args(seg);
      std::optional<Var> r;
      if (!ptr && tmp.obj) {
        r = tmp.obj->method(ctx_, name, args);
        if (!r) return undefined(id);
        tmp = std::move(*r);
        ptr = nullptr;
      } else {
        Value& cur = ptr ? *ptr : tmp.v;
        if (is_private(name)) return undefined(id);
        if (cur.is_object()) {
          // A key comes before a method, so a hash with an entry "size" answers that entry. Next
          // come hash methods, then list methods on a temporary list holding the hash as its only
          // item.
          auto it = cur.find(name);
          if (it != cur.end()) {
            if (ptr) {
              ptr = &*it;
            } else {
              // The element lies inside tmp, so it is copied out before tmp is overwritten.
              Value v = *it;
              tmp = Var(std::move(v));
            }
          } else if ((r = call_vmethod("hash", name, cur, args))) {
            tmp = std::move(*r);
            ptr = nullptr;
          } else {
            Value wrapped = Value::array({cur});
            if (!(r = call_vmethod("list", name, wrapped, args))) return undefined(id);
            tmp = std::move(*r);
            ptr = nullptr;
          }
        } else if (cur.is_array()) {
          std::int64_t idx = 0;
          if (VMethods::is_index(name, idx)) {
            // Negative indexes count from the end: in a list of three, -1 becomes 2, while -4
            // becomes -1 and is undefined.
            if (idx < 0) idx += static_cast<std::int64_t>(cur.size());
            if (idx < 0 || idx >= static_cast<std::int64_t>(cur.size())) return undefined(id);
            if (ptr) {
              ptr = &(*ptr)[static_cast<std::size_t>(idx)];
            } else {
              Value v = cur[static_cast<std::size_t>(idx)];
              tmp = Var(std::move(v));
            }
          } else if ((r = call_vmethod("list", name, cur, args))) {
            tmp = std::move(*r);
            ptr = nullptr;
          } else {
            return undefined(id);
          }
        } else if (!cur.is_null()) {
          // A plain value that lacks the method is tried as a list of one item, so list methods
          // work on single values too.
          if (!(r = call_vmethod("scalar", name, cur, args))) {
            Value wrapped = Value::array({cur});
            if (!(r = call_vmethod("list", name, wrapped, args))) return undefined(id);
          }
          tmp = std::move(*r);
          ptr = nullptr;
        } else {
          return undefined(id);
        }
      }
      // A null at any step, the last included, counts as undefined and goes to the hook.
      if (ptr ? ptr->is_null() : !tmp.defined()) return undefined(id);
    }
    if (ptr) return Var(*ptr);
    return tmp;
  }

  // A method defined on the context takes precedence over the built-in one of the same name, and
  // its answer is final: a nullopt from it does not lead to the built-in.
  std::optional<Var> call_vmethod(std::string_view type, const std::string& name, Value& self, std::vector<Var>& args) {
    if (const VMethod* m = ctx_.vmethod(type, name)) {
      Var s(self);
      return (*m)(ctx_, s, args);
    }
    if (type == "scalar") return VMethods::scalar_vmethod(name, self, args);
    if (type == "list") return VMethods::list_vmethod(name, self, args);
    return VMethods::hash_vmethod(name, self, args);
  }

  // Sets a path and creates missing levels as hashes. Assignments to private names, and those that
  // cannot be followed, are dropped silently, so a template does not fail on them.
  void assign(const Node& id, Var value) {
    if (id.kind != Kind::Ident) throw TemplateError("undef", "cannot assign to an expression");
    const std::string root = seg_name(id.kids[0]);
    if (is_private(root)) return;
    if (id.kids.size() == 1) {
      stash_->set(root, std::move(value));
      return;
    }
    Var& slot = stash_->slot(root);
    if (slot.obj) return;  // objects are not changed through assignment
    Value* cur = &slot.v;
    for (std::size_t k = 1; k < id.kids.size(); ++k) {
      const std::string name = seg_name(id.kids[k]);
      if (is_private(name)) return;
      std::int64_t idx = 0;
      if (cur->is_array() && VMethods::is_index(name, idx)) {
        if (idx < 0) idx += static_cast<std::int64_t>(cur->size());
        // The upper limit keeps one assignment from growing a list without bound. Within it the
        // gap is filled with nulls: setting index 4 of a two-item list adds nulls at 2, 3 and 4
        // before the value is stored.
        if (idx < 0 || idx > 100000) return;
        while (static_cast<std::int64_t>(cur->size()) <= idx) cur->push_back(nullptr);
        cur = &(*cur)[static_cast<std::size_t>(idx)];
        continue;
      }
      if (!cur->is_object()) {
        // Only null or empty text may turn into a hash. If x is 5, setting x.y changes nothing and
        // x stays 5; the same holds for a name that is not an index on a list.
        if (!cur->is_null() && !(cur->is_string() && cur->get_ref<const std::string&>().empty())) return;
        *cur = Value::object();
      }
      cur = &(*cur)[name];
    }
    *cur = value.obj ? Value(value.obj->class_name()) : std::move(value.v);
  }

  Var binary(const Node& n) {
    const Op op = static_cast<Op>(n.op);
    // And and Or return one of the operands, not a truth value, and evaluate the right side only
    // when needed: 0 or 'none' gives 'none'.
    if (op == Op::And) {
      Var a = eval(n.kids[0]);
      return truth_of(a) ? eval(n.kids[1]) : a;
    }
    if (op == Op::Or) {
      Var a = eval(n.kids[0]);
      return truth_of(a) ? a : eval(n.kids[1]);
    }
    Var a = eval(n.kids[0]);
    Var b = eval(n.kids[1]);
    switch (op) {
      case Op::Eq:
        // Equality compares texts, so the strings "1" and "1.0" differ, while the ordering
        // operators below compare numbers. False is the empty text, which prints as nothing.
        return Var(text_of(a) == text_of(b) ? Value(1) : Value(""));
      case Op::Ne:
        return Var(text_of(a) != text_of(b) ? Value(1) : Value(""));
      case Op::Cat:
        return Var(Value(text_of(a) + text_of(b)));
      default:
        break;
    }
    const Number x = to_number(a.v), y = to_number(b.v);
    switch (op) {
      case Op::Lt:
        return Var(x.as_double() < y.as_double() ? Value(1) : Value(""));
      case Op::Le:
        return Var(x.as_double() <= y.as_double() ? Value(1) : Value(""));
      case Op::Gt:
        return Var(x.as_double() > y.as_double() ? Value(1) : Value(""));
      case Op::Ge:
        return Var(x.as_double() >= y.as_double() ? Value(1) : Value(""));
      case Op::Add:
      case Op::Sub:
      case Op::Mul: {
        // Whole numbers stay exact while the result fits 64 bits; on overflow the operation is
        // repeated in floating point, which may round.
        if (x.is_int && y.is_int) {
          std::int64_t r = 0;
          const bool overflow = op == Op::Add   ? __builtin_add_overflow(x.i, y.i, &r)
                                : op == Op::Sub ? __builtin_sub_overflow(x.i, y.i, &r)
                                                : __builtin_mul_overflow(x.i, y.i, &r);
          if (!overflow) return Var(Value(r));
        }
        const double p = x.as_double(), q = y.as_double();
        return Var(Value(op == Op::Add ? p + q : op == Op::Sub ? p - q : p * q));
      }
      case Op::Div:
      case Op::IntDiv: {
        if (y.as_double() == 0) throw TemplateError("undef", "Illegal division by zero");
        // The one quotient of two 64-bit integers that does not fit (the smallest by -1) is
        // taken in floating point, as every quotient that is not a whole number.
        const bool exact = x.is_int && y.is_int && !(x.i == std::numeric_limits<std::int64_t>::min() && y.i == -1);
        if (op == Op::IntDiv) {
          if (exact) return Var(Value(x.i / y.i));
          // Divides first and truncates after, so 7.5 by 2.5 gives 3. The quotient goes back to an
          // integer when it fits.
          const Number q{false, 0, std::trunc(x.as_double() / y.as_double())};
          if (auto whole = q.integer_part()) return Var(Value(*whole));
          return Var(Value(q.d));
        }
        // The test of exact must come first: the remainder of the smallest integer by -1 is
        // undefined in C++. So 6 / 2 gives the integer 3, and 7 / 2 goes on to give 3.5.
        if (exact && x.i % y.i == 0) return Var(Value(x.i / y.i));
        return Var(Value(x.as_double() / y.as_double()));
      }
      case Op::Mod:
        return modulo(x, y);
      default:
        return Var();
    }
  }

  // A double-quoted text with variables in it.
  Var interpolation(const Node& n) {
    std::string s;
    for (const auto& k : n.kids) {
      if (k.kind == Kind::Str) s += k.text;
      else s += text_of(eval(k));
    }
    return Var(Value(std::move(s)));
  }

  // from..to: every whole number between the bounds, none when to is below from.
  Var range(const Node& n) {
    const std::int64_t from = range_bound(eval(n.kids[0]));
    const std::int64_t to = range_bound(eval(n.kids[1]));
    Value l = Value::array();
    if (to < from) return Var(std::move(l));
    // The width in unsigned arithmetic, where no pair of bounds can overflow it.
    const std::uint64_t width = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    if (width > kMaxRangeWidth) throw TemplateError("undef", "range too large");
    // Counts offsets rather than values, so a range ending at the largest integer still stops. For
    // 3..5 the width is 2 and k runs over 0, 1 and 2.
    for (std::uint64_t k = 0; k <= width; ++k)
      l.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + k));
    return Var(std::move(l));
  }

  // NOT, or a minus sign; the negation of the smallest integer goes to floating point.
  Var unary(const Node& n) {
    Var a = eval(n.kids[0]);
    if (static_cast<Op>(n.op) == Op::Not) return Var(truth_of(a) ? Value("") : Value(1));
    const Number x = to_number(a.v);
    if (x.is_int && x.i != std::numeric_limits<std::int64_t>::min()) return Var(Value(-x.i));
    return Var(Value(-x.as_double()));
  }

  // A value read from one of the maps code shares with templates, through a text function
  // when the node names one.
  Var code_map_get(const Node& n) {
    auto m = code_maps().find(n.text);
    if (m == code_maps().end()) throw TemplateError("undef", "no map " + n.text);
    const Value* cur = m->second;
    for (const auto& key : n.kids) {
      cur = &Quorix::member(*cur, key.text);
      if (cur->is_null()) break;
    }
    Value v = *cur;
    if (!n.callee.empty()) {
      auto fn = text_functions().find(n.callee);
      if (fn == text_functions().end()) throw TemplateError("undef", "no function " + n.callee);
      v = fn->second(v);
    }
    return Var(std::move(v));
  }

  // Writes one key at the top level of the map and first replaces a value that is not a hash by an
  // empty one. The result is empty text, so the assignment prints nothing.
  Var code_map_set(const Node& n) {
    auto m = code_maps().find(n.text);
    if (m == code_maps().end()) throw TemplateError("undef", "no map " + n.text);
    const std::string key = text_of(eval(n.kids[0]));
    Var v = eval(n.kids[1]);
    if (!m->second->is_object()) *m->second = Value::object();
    (*m->second)[key] = v.obj ? Value(v.obj->class_name()) : std::move(v.v);
    return Var(Value(""));
  }

  // Evaluates a node to a Var. Lists, hashes and shared maps hold plain data only, so an object
  // placed in one is stored as its class name.
  Var eval(const Node& n) {
    Nested nested(nesting_);
    switch (n.kind) {
      case Kind::Str:
        return Var(Value(n.text));
      case Kind::Int:
        return Var(Value(n.integer));
      case Kind::Num:
        return Var(Value(n.number));
      case Kind::Interp:
        return interpolation(n);
      case Kind::Ident:
        return ident(n);
      case Kind::List: {
        Value l = Value::array();
        for (const auto& k : n.kids) {
          Var v = eval(k);
          l.push_back(v.obj ? Value(v.obj->class_name()) : std::move(v.v));
        }
        return Var(std::move(l));
      }
      case Kind::Range:
        return range(n);
      case Kind::Hash:
      case Kind::NamedArgs: {
        Value h = Value::object();
        for (std::size_t k = 0; k + 1 < n.kids.size(); k += 2) {
          // The value is evaluated before its key, and a repeated key keeps the last value.
          Var v = eval(n.kids[k + 1]);
          h[text_of(eval(n.kids[k]))] = v.obj ? Value(v.obj->class_name()) : std::move(v.v);
        }
        return Var(std::move(h));
      }
      case Kind::Binary:
        return binary(n);
      case Kind::Unary:
        return unary(n);
      case Kind::Ternary:
        return truth_of(eval(n.kids[0])) ? eval(n.kids[1]) : eval(n.kids[2]);
      case Kind::NsGet:
        return code_map_get(n);
      case Kind::NsSet:
        return code_map_set(n);
      default:
        throw TemplateError("undef", "invalid expression in the compiled template");
    }
  }
};

// provider_ reads options_, not the parameter, which has been moved from by then; options_ must
// therefore be declared before provider_ in the class.
Context::Context(ContextOptions options) : options_(std::move(options)), provider_(options_.provider) {}

// Callers can use the result without a null test: a document the provider does not find becomes a
// "file" error here.
std::shared_ptr<const Document> Context::template_(std::string_view name) {
  if (auto b = blocks_.find(name); b != blocks_.end()) return b->second;
  auto doc = provider_.fetch(name);
  if (!doc) throw TemplateError("file", std::string(name) + ": not found");
  return doc;
}

// Dots in a template's plugin name stand for "::", so "a.b" is looked up as "a::b" under each base
// in turn. The first base that has it wins.
Var Context::plugin(std::string_view name, std::vector<Var> args) {
  std::string module(name);
  for (std::size_t k = 0; (k = module.find('.', k)) != std::string::npos;) module.replace(k, 1, "::");
  auto& classes = plugin_classes();
  for (const auto& base : options_.plugin_base) {
    auto it = classes.find(base + "::" + module);
    if (it != classes.end()) return it->second(*this, args);
  }
  throw TemplateError("plugin", std::string(name) + ": plugin not found");
}

// Folds the type's aliases into "scalar" and "list", the names call_vmethod asks for; a method
// filed under an alias would not be found. Defining a name again replaces the earlier function.
void Context::define_vmethod(std::string_view type, const std::string& name, VMethod fn) {
  std::string t(type);
  if (t == "item" || t == "text") t = "scalar";
  if (t == "array") t = "list";
  vmethods_[t][name] = std::move(fn);
}

const VMethod* Context::vmethod(std::string_view type, std::string_view name) const {
  auto t = vmethods_.find(type);
  if (t == vmethods_.end()) return nullptr;
  auto m = t->second.find(name);
  return m == t->second.end() ? nullptr : &m->second;
}

// Works on a copy of the context's store, so neither the caller's variables nor those the
// templates set remain for the next rendering. Text is appended to out, and what was written
// before an error stays there.
void Context::render(std::string_view name, const Value& vars, std::string& out) {
  Stash local = stash_;
  if (vars.is_object())
    for (auto it = vars.begin(); it != vars.end(); ++it) local.set(it.key(), Var(it.value()));
  auto doc = template_(name);
  Renderer r(*this, local);
  r.document(doc, out);
}

}  // namespace Quorix::Template::Engine
