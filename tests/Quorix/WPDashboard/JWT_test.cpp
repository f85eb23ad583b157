#include "Quorix/WPDashboard/JWT.hpp"

#include <jansson.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

extern "C" {
#include <jose/jose.h>
}

#include "Quorix/JSON.hpp"

namespace {

using Quorix::Value;
namespace JWT = Quorix::WPDashboard::JWT;

// Test keys made with libjose itself; the end-to-end tests sign with an independent library.
json_t* make_key(const char* alg) {
  json_t* jwk = json_pack("{s:s}", "alg", alg);
  if (!jose_jwk_gen(nullptr, jwk)) throw std::runtime_error("key generation failed");
  return jwk;
}

json_t* rsa_key() {
  static json_t* k = make_key("RS256");
  return k;
}
json_t* other_rsa_key() {
  static json_t* k = make_key("RS256");
  return k;
}

Value public_jwk(json_t* jwk, const char* kid) {
  json_t* pub = json_deep_copy(jwk);
  jose_jwk_pub(nullptr, pub);
  char* text = json_dumps(pub, JSON_COMPACT);
  Value v = Quorix::JSON::Load(text);
  free(text);
  json_decref(pub);
  v["kid"] = kid;
  return v;
}

std::string b64(const std::string& s) {
  json_t* j = jose_b64_enc(s.data(), s.size());
  std::string out = json_string_value(j);
  json_decref(j);
  return out;
}

std::string sign(const Value& claims, json_t* jwk, const Value& header) {
  std::string payload = b64(Quorix::JSON::Dump(claims));
  json_t* jws = json_pack("{s:s}", "payload", payload.c_str());
  std::string h = Quorix::JSON::Dump(header);
  json_t* sig = json_pack("{s:o}", "protected", json_loads(h.c_str(), 0, nullptr));
  if (!jose_jws_sig(nullptr, jws, sig, jwk)) throw std::runtime_error("signing failed");
  std::string compact = std::string(json_string_value(json_object_get(jws, "protected"))) + "." + payload + "." +
                        json_string_value(json_object_get(jws, "signature"));
  json_decref(sig);
  json_decref(jws);
  return compact;
}

const std::int64_t NOW = 1800000000;

Value claims(std::int64_t exp = NOW + 60) {
  return Value{{"sub", "guid"},
               {"callback_url", "https://dashboard.example.net/cb"},
               {"challenge", "c1"},
               {"control_panel_challenge", "c2"},
               {"exp", exp}};
}

Value key_set() { return Value{{"keys", Value::array({public_jwk(rsa_key(), "k1")})}}; }

std::string error_of(const std::string& token, std::int64_t now = NOW, const Value& jwks = key_set()) {
  try {
    JWT::_decode(token, jwks, now);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(JWTDecode, AcceptsAnRS256TokenSignedByTheKeyOfItsKid) {
  Value c = claims();
  c["scope"] = Value::array({"all"});
  Value got = JWT::_decode(sign(c, rsa_key(), {{"alg", "RS256"}, {"kid", "k1"}}), key_set(), NOW);
  EXPECT_EQ(got, c);
}

TEST(JWTDecode, RefusesEveryBadTokenWithTheVerificationPrefix) {
  Value hs_key = Value{{"kty", "oct"}, {"k", b64("secret-secret-secret-secret-secret")}, {"kid", "k1"}};
  json_t* hs = json_loads(Quorix::JSON::Dump(hs_key).c_str(), 0, nullptr);
  std::string good = sign(claims(), rsa_key(), {{"alg", "RS256"}, {"kid", "k1"}});
  std::string tampered = good;
  tampered[tampered.find('.') + 3] ^= 1;
  Value no_exp = claims();
  no_exp.erase("exp");
  Value not_yet = claims();
  not_yet["nbf"] = NOW + 10;

  const std::pair<std::string, const char*> cases[] = {
      {sign(claims(), other_rsa_key(), {{"alg", "RS256"}, {"kid", "k1"}}), "signature"},
      {sign(claims(), other_rsa_key(), {{"alg", "RS256"}, {"kid", "k9"}}), "no key “k9”"},
      {sign(claims(), rsa_key(), {{"alg", "RS256"}}), "names no key"},
      {sign(claims(), hs, {{"alg", "HS256"}, {"kid", "k1"}}), "algorithm “HS256” is not accepted"},
      {b64(R"({"alg":"none","kid":"k1"})") + "." + b64(Quorix::JSON::Dump(claims())) + ".", "not a compact JWS"},
      {tampered, ""},
      {sign(claims(NOW), rsa_key(), {{"alg", "RS256"}, {"kid", "k1"}}), "expired"},
      {sign(claims(NOW - 1), rsa_key(), {{"alg", "RS256"}, {"kid", "k1"}}), "expired"},
      {sign(no_exp, rsa_key(), {{"alg", "RS256"}, {"kid", "k1"}}), "no expiry"},
      {sign(not_yet, rsa_key(), {{"alg", "RS256"}, {"kid", "k1"}}), "not valid yet"},
      {"a.b", "not a compact JWS"},
      {"a.b.c.d", "not a compact JWS"},
      {"!!.b.c", "not a compact JWS"},
      {b64("{}") + "." + b64("{}") + ".c2ln", "names no algorithm"},
  };
  json_decref(hs);
  for (const auto& [token, reason] : cases) {
    std::string e = error_of(token);
    EXPECT_EQ(e.rfind("The connection token failed verification (", 0), 0u) << token << ": " << e;
    EXPECT_NE(e.find(reason), std::string::npos) << token << ": " << e;
  }
}

TEST(JWTDecode, RefusesAKeyOfTheWrongType) {
  Value set = key_set();
  set["keys"][0]["alg"] = "RS512";
  std::string e = error_of(sign(claims(), rsa_key(), {{"alg", "RS256"}, {"kid", "k1"}}), NOW, set);
  EXPECT_NE(e.find("not meant for RS256"), std::string::npos) << e;
  EXPECT_NE(
      error_of(sign(claims(), rsa_key(), {{"alg", "RS256"}, {"kid", "k1"}}), NOW, Value::array()).find("holds no keys"),
      std::string::npos);
}

// A key of another shape, or one with private members, is refused before it reaches libjose.
TEST(JWTDecode, RefusesKeysThatAreNotPlainPublicRSAKeys) {
  const std::string token = sign(claims(), rsa_key(), {{"alg", "RS256"}, {"kid", "k1"}});
  Value with_private = key_set();
  {
    char* text = json_dumps(rsa_key(), JSON_COMPACT);
    with_private["keys"][0] = Quorix::JSON::Load(text);
    free(text);
    with_private["keys"][0]["kid"] = "k1";
  }
  struct Case {
    const char* member;
    Value value;  // null: removed
    const char* reason;
  };
  const Case cases[] = {
      {"n", 5, "no valid “n”"},
      {"n", nullptr, "no valid “n”"},
      {"n", Value::array({"x"}), "no valid “n”"},
      {"n", "", "no valid “n”"},
      {"n", "not base64url!", "no valid “n”"},
      {"e", Value{{"x", 1}}, "no valid “e”"},
      {"e", true, "no valid “e”"},
      {"e", "AA", "exponent “e” below 3 or even"},
      {"e", "AQ", "exponent “e” below 3 or even"},
      {"e", "AAAB", "exponent “e” below 3 or even"},
      {"e", "Ag", "exponent “e” below 3 or even"},
      {"e", "AQAA", "exponent “e” below 3 or even"},
      {"d", "AQAB", "private member “d”"},
      {"p", "AQAB", "private member “p”"},
      {"qi", "AQAB", "private member “qi”"},
      {"oth", Value::array(), "private member “oth”"},
      {"k", "AQAB", "private member “k”"},
  };
  for (const auto& c : cases) {
    Value set = key_set();
    if (c.value.is_null()) set["keys"][0].erase(c.member);
    else set["keys"][0][c.member] = c.value;
    std::string e = error_of(token, NOW, set);
    EXPECT_NE(e.find(c.reason), std::string::npos) << c.member << " " << c.value.dump() << ": " << e;
  }
  // The whole private key, as a careless service might publish it, is refused too.
  EXPECT_NE(error_of(token, NOW, with_private).find("private member “d”"), std::string::npos);
  EXPECT_EQ(error_of(token), "");
}

// With e = 1, RSA "verification" only compares the signature with the encoded digest, which
// anyone can compute: such a key must not let a token through, nor may 3 or 65537 be refused.
TEST(JWTDecode, RefusesAnExponentThatLetsAnyoneSign) {
  const Value header{{"alg", "RS256"}, {"kid", "k1"}};
  const std::string signing_input = b64(Quorix::JSON::Dump(header)) + "." + b64(Quorix::JSON::Dump(claims()));
  unsigned char digest[32];
  ASSERT_EQ(EVP_Digest(signing_input.data(), signing_input.size(), digest, nullptr, EVP_sha256(), nullptr), 1);
  Value set = key_set();
  std::string n;
  {
    const json_t* n_b64 = json_object_get(rsa_key(), "n");
    n.assign(jose_b64_dec(n_b64, nullptr, 0), '\0');
    ASSERT_EQ(jose_b64_dec(n_b64, n.data(), n.size()), n.size());
  }
  // EMSA-PKCS1-v1_5: 00 01 FF... 00, the DigestInfo of SHA-256, the digest; as long as n.
  const std::string digest_info("\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19);
  std::string em = std::string("\x00\x01", 2) + std::string(n.size() - 3 - digest_info.size() - 32, '\xff') +
                   std::string(1, '\0') + digest_info + std::string(reinterpret_cast<char*>(digest), 32);
  const std::string forged = signing_input + "." + b64(em);
  set["keys"][0]["e"] = "AQ";
  std::string e = error_of(forged, NOW, set);
  EXPECT_EQ(e.rfind("The connection token failed verification (", 0), 0u) << e;
  EXPECT_NE(e.find("exponent “e” below 3 or even"), std::string::npos) << e;

  // A genuine key with e = 3 still verifies its own signature.
  json_t* e3 = json_pack("{s:s,s:s,s:i}", "kty", "RSA", "alg", "RS256", "bits", 2048);
  ASSERT_NE(e3, nullptr);
  json_object_set_new(e3, "e", json_string("Aw"));
  ASSERT_TRUE(jose_jwk_gen(nullptr, e3));
  Value set3{{"keys", Value::array({public_jwk(e3, "k1")})}};
  EXPECT_EQ(set3["keys"][0]["e"], "Aw");
  EXPECT_EQ(error_of(sign(claims(), e3, header), NOW, set3), "");
  json_decref(e3);
}

// A key reserved for another purpose is not used for signatures, however well it matches.
TEST(JWTDecode, UsesOnlyAKeyMeantForVerifyingSignatures) {
  std::string token = sign(claims(), rsa_key(), {{"alg", "RS256"}, {"kid", "k1"}});
  struct Case {
    const char* member;
    Value value;
    bool used;
  };
  const Case cases[] = {
      {"use", "sig", true},
      {"use", "enc", false},
      {"use", "", false},
      {"key_ops", Value::array({"verify"}), true},
      {"key_ops", Value::array({"sign", "verify"}), true},
      {"key_ops", Value::array({"encrypt", "wrapKey"}), false},
      {"key_ops", Value::array(), false},
      {"key_ops", "verify", false},
  };
  for (const auto& c : cases) {
    Value set = key_set();
    set["keys"][0][c.member] = c.value;
    std::string e = error_of(token, NOW, set);
    if (c.used) EXPECT_EQ(e, "") << c.member << " " << c.value.dump();
    else
      EXPECT_NE(e.find("the key “k1” is not meant for verifying signatures"), std::string::npos)
          << c.member << " " << c.value.dump() << ": " << e;
  }
}

// Texts of the token reach the message with their control characters escaped.
TEST(JWTDecode, TokenTextsInMessagesAreEscaped) {
  std::string e = error_of(sign(claims(), rsa_key(), {{"alg", "RS256"}, {"kid", "k\n1\x1b[0m"}}));
  EXPECT_NE(e.find("no key “k\\x0A1\\x1B[0m”"), std::string::npos) << e;
  EXPECT_EQ(e.find('\n'), std::string::npos) << e;
}

TEST(JWTRequiredClaims, ReportsTheFirstMissingClaimInOrder) {
  const std::pair<Value, const char*> cases[] = {
      {Value{{"challenge", "c"}, {"control_panel_challenge", "p"}}, "“sub”"},
      {Value{{"sub", ""}, {"callback_url", "u"}, {"challenge", "c"}, {"control_panel_challenge", "p"}}, "“sub”"},
      {Value{{"sub", "s"}, {"callback_url", nullptr}, {"challenge", "c"}, {"control_panel_challenge", "p"}},
       "“callback_url”"},
      {Value{{"sub", "s"}, {"callback_url", "u"}, {"control_panel_challenge", "p"}}, "“challenge”"},
      {Value{{"sub", "s"}, {"callback_url", "u"}, {"challenge", "c"}}, "“control_panel_challenge”"},
  };
  for (const auto& [c, name] : cases) {
    try {
      JWT::_check_required_claims(c);
      ADD_FAILURE() << c.dump();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
  // Only the length of the text form counts: 0, a list and a map pass.
  EXPECT_NO_THROW(JWT::_check_required_claims(Value{
      {"sub", 0}, {"callback_url", Value::array()}, {"challenge", Value::object()}, {"control_panel_challenge", "p"}}));
}

// The claims the link uses, typed: each the text form of its claim, a text that must be true
// empty when it is not, the scope a list in either of its shapes, and the payload whole.
TEST(JWTClaims, EachClaimBecomesItsField) {
  const Value required = {{"sub", "guid"}, {"callback_url", "u"}, {"challenge", "c"}, {"control_panel_challenge", "p"}};
  struct Case {
    const char* changes;  // JSON, merged into the required claims
    std::string callback_url, challenge, server_guid, control_panel_challenge;
    std::vector<std::string> scope;
    std::string account;
  };
  const Case cases[] = {
      {"{}", "u", "c", "guid", "p", {}, ""},
      {R"({"sub":7,"challenge":1.5,"control_panel_challenge":12})", "u", "1.5", "7", "12", {}, ""},
      {R"({"sub":0,"callback_url":"0","challenge":0.0})", "", "", "", "p", {}, ""},  // not true values
      {R"({"control_panel_challenge":"0"})", "u", "c", "guid", "0", {}, ""},
      {R"({"scope":"all"})", "u", "c", "guid", "p", {"all"}, ""},
      {R"({"scope":["all","list-accts"]})", "u", "c", "guid", "p", {"all", "list-accts"}, ""},
      {R"({"account_email":"a@x"})", "u", "c", "guid", "p", {}, "a@x"},
  };
  for (const auto& c : cases) {
    Value payload = required;
    payload.update(Quorix::JSON::Load(c.changes));
    JWT::Claims got = JWT::_claims_of(payload);
    EXPECT_EQ(got.callback_url, c.callback_url) << c.changes;
    EXPECT_EQ(got.challenge, c.challenge) << c.changes;
    EXPECT_EQ(got.server_guid, c.server_guid) << c.changes;
    EXPECT_EQ(got.control_panel_challenge, c.control_panel_challenge) << c.changes;
    EXPECT_EQ(got.scope, c.scope) << c.changes;
    EXPECT_EQ(got.account, c.account) << c.changes;
    EXPECT_EQ(got.payload, payload) << c.changes;
  }
}

// Every scope that is not a non-empty list of non-empty texts gives none, which the acceptance
// refuses before any token exists.
TEST(JWTClaims, AScopeOfAnotherShapeGivesNone) {
  const Value scopes[] = {nullptr,
                          Value::object(),
                          Value{{"all", 1}},
                          Value::array(),
                          "",
                          1,
                          true,
                          Value::array({"all", ""}),
                          Value::array({"all", Value::array()}),
                          Value::array({1})};
  for (const Value& scope : scopes) {
    Value payload = {{"sub", "s"}, {"callback_url", "u"}, {"challenge", "c"}, {"control_panel_challenge", "p"}};
    if (!scope.is_null()) payload["scope"] = scope;
    EXPECT_EQ(JWT::_claims_of(payload).scope, std::vector<std::string>{}) << scope.dump();
  }
}

TEST(JWTClaims, AMissingRequiredClaimFailsTheConversion) {
  try {
    JWT::_claims_of(Value{{"sub", "s"}, {"callback_url", "u"}, {"challenge", "c"}});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("“control_panel_challenge”"), std::string::npos) << e.what();
  }
}

TEST(JWTClaims, TheFirstUsableAccountClaimWins) {
  const std::pair<Value, std::string> cases[] = {
      {Value{{"email", "a@x"}, {"account_email", "b@x"}, {"user", "c"}}, "a@x"},
      {Value{{"email", ""}, {"account_email", "b@x"}}, "b@x"},
      {Value{{"email", Value::array({"a@x"})}, {"user", "c"}}, "c"},
      {Value{{"email", Value{{"x", 1}}}}, ""},
      {Value{{"user", 0}}, "0"},
      {Value::object(), ""},
      {Value::array({"email"}), ""},
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(JWT::_account_from_claims(c), want) << c.dump();
}

TEST(JWTValidate, AnEmptyTokenFailsBeforeAnyRequest) {
  try {
    JWT::validate_and_extract("");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The token text is empty.");
  }
}

}  // namespace
