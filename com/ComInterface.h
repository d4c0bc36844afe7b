#pragma once
// Base of every remote transport (USB serial, Wi-Fi TCP, Bluetooth LE) and owner of the one
// handler of the remote text protocol. A transport collects the bytes of a request up to its NUL,
// hands the text to processRequest and sends the reply back followed by a NUL.
//
// Threads: initialize, tasks and processRequest run on the communication thread only, so the
// token and the last-request time below are touched by that one thread and need no lock.
#include <cstdint>
#include <string>

class Node;

class ComInterface {
 public:
  // Stores the root (not owned) and registers the transport with Com.
  explicit ComInterface(Node* root);
  ComInterface(const ComInterface&) = delete;
  ComInterface& operator=(const ComInterface&) = delete;

  // Called once on the communication thread before the first tasks(); the base does nothing.
  virtual void initialize();
  // One polling pass: receive, run complete requests, send replies; the base does nothing.
  virtual void tasks();
  // Leaves Com's list, so the list never holds a transport that is gone.
  virtual ~ComInterface();

  // Runs every line of one request (its text without the NUL) and returns the reply text.
  std::string processRequest(std::string request);

 protected:
  Node* const root;

 private:
  // The "browse " and "read " commands; false when the path names no node.
  bool browse(const std::string& path, std::string& reply);
  bool read(const std::string& path, std::string& reply);
  // The list transfer commands; nothing is appended when the line is refused.
  void listCommand(int command, const std::string& argument, std::string& reply);

  // The token last handed out on this transport, shared by all its clients.
  std::string token;
  // Monotonic µs of the last "browse " or "read "; "read " reports what changed after it.
  int64_t lastRequest;
};
