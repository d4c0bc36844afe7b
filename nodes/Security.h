#pragma once
// The access password of the remote protocol. A client proves it knows the password without
// sending it: each reply carries a fresh token, and the next request carries the keyed hash of the
// password joined with that token. Besides the stored password, a default one derived from the
// device address is always accepted.
#include <string>

#include "nodes/NodePassword.h"

class Security {
 public:
  // Creates the persisted "pwd" node under `sys` (a stored password is loaded then) and computes
  // the default password; once only, null is ignored.
  static void initialize(Node* sys);
  // The hash of the hash of the device address text.
  static std::string getDefaultPassword();
  // 16 uppercase hexadecimal digits; clients compute the same.
  static std::string generateHash(const std::string& input);
  // 8 random bytes as 16 uppercase hexadecimal digits.
  static std::string generateToken();
  // Whether `answer` proves the password for `token`, the token handed out last. Everything passes
  // while no password is set; with one set, an empty token (none handed out yet) never does.
  static bool checkToken(const std::string& token, const std::string& answer);
  // True when a password is set.
  static bool hasPassword();

  // Forgets the password node and the default password (tests delete the tree).
  static void resetForTest();
};
