/*
 * Turns a parsed template into bytes and back. The writer walks the tree parent first, giving each
 * node a kind, a flag byte and the fields that are set; Reader takes in the same sequence, so
 * put_node and Reader::node must change together. A failed read clears ok in Reader, nothing sets
 * it again, and from_compiled_text gives up at its next test. A node that decodes must still pass
 * well_formed, so a tree of the wrong shape is refused too.
 */
#include "Quorix/Template/Engine/Document.hpp"

#include <algorithm>
#include <cstring>

namespace Quorix::Template::Engine {
namespace {

// File layout: magic, version, the name, the modification time, the root tree, the number of
// blocks and each block's name and tree. Integers are LEB128; texts carry their length.
constexpr std::string_view kMagic = "QTTC";
// Files hold the raw numbers of Kind and Op and the flag bits, so a change to these or to the
// field order needs a new value here; otherwise older files would be misread instead of refused.
constexpr std::uint8_t kVersion = 1;

// Whether a node has the shape the renderer relies on for its kind: the children it reads
// and, for operators, a known operator. The parser makes nothing else; a file that holds
// anything else is damaged (or was made to harm) and is refused as a whole.
bool well_formed(const Node& n) {
  const std::size_t count = n.kids.size();
  auto all_segments = [&](std::size_t from) {
    for (std::size_t k = from; k < count; ++k)
      if (n.kids[k].kind != Kind::Seg) return false;
    return true;
  };
  // A new kind falls to the default and passes unchecked, so one whose kids are read by index
  // needs a case of its own.
  switch (n.kind) {
    case Kind::Get:
    case Kind::Call:
      return count == 1;
    case Kind::Set:
    case Kind::Hash:
    case Kind::NamedArgs:
      return count % 2 == 0;
    case Kind::Foreach:
    case Kind::Range:
    case Kind::NsSet:
      return count == 2;
    case Kind::Include:
      return count == 2 && n.op <= INCLUDE_PROCESS;
    case Kind::Filter:
      return count >= 2 && all_segments(1);
    case Kind::Ident:
      return count >= 1 && all_segments(0);
    case Kind::Seg:
      return !(n.op & SEG_DYNAMIC_NAME) || count >= 1;
    case Kind::Ternary:
      return count == 3;
    case Kind::Unary:
      return count == 1 && (n.op == static_cast<std::uint8_t>(Op::Not) || n.op == static_cast<std::uint8_t>(Op::Neg));
    case Kind::Binary:
      // Neg comes after Mod in Op, so the range shuts it out; Not lies inside the range and is
      // excluded by name.
      return count == 2 && n.op >= static_cast<std::uint8_t>(Op::Or) && n.op <= static_cast<std::uint8_t>(Op::Mod) &&
             n.op != static_cast<std::uint8_t>(Op::Not);
    default:
      return true;
  }
}

// Low seven bits first, with the high bit set on every byte but the last: 300 becomes 0xAC 0x02,
// and 0 still takes one byte.
void put_uint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void put_str(std::string& out, std::string_view s) {
  put_uint(out, s.size());
  out.append(s);
}

void put_node(std::string& out, const Node& n) {
  out.push_back(static_cast<char>(n.kind));
  // Only the fields a node uses are written; a flag byte says which.
  std::uint8_t flags = (n.op ? 1 : 0) | (n.text.empty() ? 0 : 2) | (n.callee.empty() ? 0 : 4) | (n.integer ? 8 : 0) |
                       (n.number != 0 ? 16 : 0) | (n.kids.empty() ? 0 : 32);
  // height is not stored; Reader::node works it out again from the kids.
  out.push_back(static_cast<char>(flags));
  if (flags & 1) out.push_back(static_cast<char>(n.op));
  if (flags & 2) put_str(out, n.text);
  if (flags & 4) put_str(out, n.callee);
  if (flags & 8) put_uint(out, static_cast<std::uint64_t>(n.integer));
  if (flags & 16) {
    char buf[sizeof(double)];
    std::memcpy(buf, &n.number, sizeof buf);
    out.append(buf, sizeof buf);
  }
  if (flags & 32) {
    put_uint(out, n.kids.size());
    for (const auto& k : n.kids) put_node(out, k);
  }
}

struct Reader {
  std::string_view data;
  std::size_t pos = 0;
  bool ok = true;

  std::uint64_t uint() {
    std::uint64_t v = 0;
    // Ten bytes at most, with shifts from 0 to 63. Running out of data is a failure, and so is a
    // tenth byte that still has its high bit set.
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos >= data.size()) return ok = false, 0;
      const auto b = static_cast<std::uint8_t>(data[pos++]);
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    return ok = false, 0;
  }
  bool str(std::string& s) {
    const std::uint64_t n = uint();
    // Comparing n with what is left, instead of adding it to pos, cannot wrap around when n is
    // huge.
    if (!ok || n > data.size() - pos) return ok = false;
    s.assign(data.data() + pos, n);
    pos += n;
    return true;
  }
  bool byte(std::uint8_t& b) {
    if (pos >= data.size()) return ok = false;
    b = static_cast<std::uint8_t>(data[pos++]);
    return true;
  }
  bool node(Node& n, int depth) {
    // Tested before anything is read, so the recursion is bounded whatever the data says. The root
    // is at depth 0, which leaves MAX_NESTING levels below it.
    if (depth > MAX_NESTING) return ok = false;
    std::uint8_t kind = 0, flags = 0;
    if (!byte(kind) || !byte(flags)) return false;
    // Block and NsSet are the first and last kinds; one added after NsSet has to move this bound.
    if (kind < static_cast<std::uint8_t>(Kind::Block) || kind > static_cast<std::uint8_t>(Kind::NsSet))
      return ok = false;
    n.kind = static_cast<Kind>(kind);
    if ((flags & 1) && !byte(n.op)) return false;
    if ((flags & 2) && !str(n.text)) return false;
    if ((flags & 4) && !str(n.callee)) return false;
    // A failure here is not returned at once: ok stays false and is tested before the kids are
    // sized and again at the end.
    if (flags & 8) n.integer = static_cast<std::int64_t>(uint());
    if (flags & 16) {
      if (data.size() - pos < sizeof(double)) return ok = false;
      std::memcpy(&n.number, data.data() + pos, sizeof(double));
      pos += sizeof(double);
    }
    if (flags & 32) {
      const std::uint64_t count = uint();
      // Every node takes at least two bytes: a count beyond that is a damaged file.
      if (!ok || count > (data.size() - pos) / 2) return ok = false;
      n.kids.resize(count);
      for (auto& k : n.kids) {
        if (!node(k, depth + 1)) return false;
        n.height = std::max<std::uint16_t>(n.height, static_cast<std::uint16_t>(k.height + 1));
      }
    }
    if (!well_formed(n)) return ok = false;
    return ok;
  }
};

}  // namespace

std::string Document::as_compiled_text() const {
  std::string out;
  out.reserve(256);
  out.append(kMagic);
  out.push_back(static_cast<char>(kVersion));
  put_str(out, name);
  put_uint(out, static_cast<std::uint64_t>(modtime));
  put_node(out, root);
  put_uint(out, blocks->size());
  for (const auto& [bname, body] : *blocks) {
    put_str(out, bname);
    put_node(out, body);
  }
  put_uint(out, out.size());  // the length so far: a truncated file cannot end exactly right
  return out;
}

std::optional<Document> Document::from_compiled_text(std::string_view data, std::string* why) {
  auto fail = [&](const char* text) -> std::optional<Document> {
    if (why) *why = text;
    return std::nullopt;
  };
  if (data.size() < kMagic.size() + 1 || data.substr(0, kMagic.size()) != kMagic)
    return fail("not a compiled template");
  if (static_cast<std::uint8_t>(data[kMagic.size()]) != kVersion) return fail("compiled by another version");
  Reader r{data, kMagic.size() + 1};
  Document doc;
  r.str(doc.name);
  doc.modtime = static_cast<std::int64_t>(r.uint());
  // The results of str and uint above go untested because ok keeps a failure until this point.
  if (!r.ok || !r.node(doc.root, 0)) return fail("damaged compiled template");
  const std::uint64_t nblocks = r.uint();
  if (!r.ok || nblocks > data.size()) return fail("damaged compiled template");
  for (std::uint64_t b = 0; b < nblocks; ++b) {
    std::string bname;
    Node body;
    if (!r.str(bname) || !r.node(body, 0)) return fail("damaged compiled template");
    doc.blocks->emplace(std::move(bname), std::move(body));
  }
  // Taken before the length is read, because the writer's count leaves out the length itself. The
  // test below also refuses bytes that follow it.
  const std::size_t content_end = r.pos;
  const std::uint64_t length = r.uint();
  if (!r.ok || length != content_end || r.pos != data.size()) return fail("damaged compiled template");
  return doc;
}

}  // namespace Quorix::Template::Engine
