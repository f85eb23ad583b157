#include "Quorix/Hash.hpp"

#include <openssl/evp.h>

#include "Quorix/Text.hpp"

namespace Quorix::Hash {

std::string get_fastest_hash(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  return Text::hex_encode({reinterpret_cast<const char*>(md), len < 16 ? len : 16u});
}

}  // namespace Quorix::Hash
