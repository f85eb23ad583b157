// Quorix::Security::Authn::APITokens::Write: creates, imports, updates and revokes the API
// tokens of one user of one service, and saves the token file.
//
//   Quorix::Security::Authn::APITokens::Write::brelmont writer({{"user", "root"}});
//   Quorix::Value created = writer.create_token({{"name", "backup"}, {"acls", {"list-accts"}}});
//   writer.save_changes_to_disk();
//   std::string secret = created["token"];    // returned here once; never stored
//
// Building a writer takes the token file's lock (and creates the directory chain with its
// modes when the service directory is missing); the lock is held until the writer is
// destroyed, so the duplicate-name checks, the change and the save of one writer exclude every
// other writer of the file. Changes stay in memory until save_changes_to_disk, which replaces
// the file atomically (mode 0600, owner 0:0 for the administration service). A writer that is
// destroyed with unsaved changes is a programming error: it logs one warning and saves nothing.
//
// Secrets are TOKEN_LENGTH symbols of a 36-symbol alphabet (the ten digits and the upper-case
// letters) drawn without bias from the kernel; only their SHA-512 digest is kept. A token name
// is unique in the file.
//
// Errors: the validator's exceptions (see Validate.hpp); Exception::EntryAlreadyExists for a name
// in use; Exception::InvalidParameter for a malformed secret or an update of an unknown name; a
// root-class Quorix::Exception for a whitelist entry that is no address; plain error texts for
// options that are not a map, a bad token hash or creation time; Exception::DirectoryCreation
// when the directory chain cannot be made; the transaction's errors for the file itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quorix/Security/Authn/APITokens.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Transaction::File {
class JSON;
}

namespace Quorix::Security::Authn {

class APITokens::Write : public virtual APITokens {
 public:
  class brelmont;

  static constexpr std::size_t TOKEN_LENGTH = 32;
  // The ten digits, then the 26 upper-case letters.
  static const std::vector<std::string>& TOKEN_ALPHABET();
  // How error messages describe the alphabet.
  static constexpr std::string_view ALPHABET_DESCRIPTIONS[2] = {"0-9", "A-Z"};

  ~Write() override;

  // Makes a secret, stores its record; returns the record plus the secret under "token".
  Value create_token(const Value& options);
  // Stores a record under a digest that is already known (options: token_hash, name,
  // create_time, parts).
  Value import_token_hash(const Value& options);
  // Changes the token named by options["name"]; returns the changed record.
  Value update_token(const Value& options);
  // 1 when a token of that name was removed, else 0 (and nothing changed).
  int revoke_token(std::string_view name);
  // Writes the file; clears the unsaved-changes flag.
  bool save_changes_to_disk();

  bool _needs_save() const noexcept { return needs_save_; }
  // The object's text form, for messages: the class and the user.
  std::string _text_form() const;

  // Class methods, by service: move or delete a user's token file (nothing when missing).
  static void rename_user(std::string_view service, std::string_view old_user, std::string_view new_user);
  static void remove_user(std::string_view service, std::string_view user);

  // The directory chain of the token store, created in this order with these modes; the last
  // entry is the service directory.
  std::vector<std::pair<std::string, mode_t>> _base_dirspec() const;

 protected:
  // The most-derived class's name, for the object's text form (also in the destructor).
  explicit Write(std::string_view class_name);

  void _create_transaction(const std::string& user) override;
  Value _transaction_get_data() override;
  void _set_data(Value content);

  // The service's parts besides the name: its validator's NON_NAME_TOKEN_PARTS.
  std::vector<std::string> NON_NAME_TOKEN_PARTS_() const;

  Value _import_token(const Value& options);
  Value _import_token_hash_post_validate(const Value& options);
  void _validate_token(const Value& secret) const;
  void _create_base_dirs();

  // Service hooks.
  virtual void _validate_for_create(const Value& options) const = 0;
  virtual void _validate_for_update(const Value& record, const Value& options) const = 0;
  virtual void _normalize_token_data(Value& record) const = 0;
  virtual mode_t TOKEN_FILE_PERMISSIONS_() const = 0;
  virtual std::pair<uid_t, gid_t> TOKEN_FILE_OWNERSHIP_() const = 0;
  virtual mode_t BASE_DIR_PERMISSIONS_() const = 0;

  // The record map of the file ("tokens"), made a map when the file has none.
  Value& _tokens();

 private:
  std::unique_ptr<Transaction::File::JSON> txn_;
  bool needs_save_ = false;
  std::string_view class_name_;
};

// The writer of the administration service.
class APITokens::Write::brelmont final : public APITokens::Write, public APITokens::brelmont {
 public:
  static constexpr mode_t TOKEN_FILE_PERMISSIONS = 0600;
  static constexpr std::pair<uid_t, gid_t> TOKEN_FILE_OWNERSHIP = {0, 0};
  static constexpr mode_t BASE_DIR_PERMISSIONS = 0700;
  static constexpr std::string_view CLASS = "Quorix::Security::Authn::APITokens::Write::brelmont";

  explicit brelmont(Value options);

  static void rename_user(std::string_view old_user, std::string_view new_user) {
    Write::rename_user(SERVICE_NAME_, old_user, new_user);
  }
  static void remove_user(std::string_view user) { Write::remove_user(SERVICE_NAME_, user); }

  // Sorted unique access rights; whitelist in family and numeric order, canonical, no
  // duplicates; an expiry of 0 becomes null; absent or null lists are removed.
  void _normalize_token_data(Value& record) const override;
  static Value _normalize_ip_list(const Value& entries);

 protected:
  void _validate_for_create(const Value& options) const override;
  void _validate_for_update(const Value& record, const Value& options) const override;
  mode_t TOKEN_FILE_PERMISSIONS_() const override { return TOKEN_FILE_PERMISSIONS; }
  std::pair<uid_t, gid_t> TOKEN_FILE_OWNERSHIP_() const override { return TOKEN_FILE_OWNERSHIP; }
  mode_t BASE_DIR_PERMISSIONS_() const override { return BASE_DIR_PERMISSIONS; }
};

}  // namespace Quorix::Security::Authn
