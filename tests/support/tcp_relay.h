#pragma once
// A relay on 127.0.0.1 in front of a real server's port, which a test opens and closes: closed,
// connections to it are refused and those it relayed are cut, as clients see a server that is
// down or restarting. (POSIX only.)

#include <memory>

namespace test_support {

class TcpRelay {
 public:
  // On a free port of its own, closed.
  explicit TcpRelay(int target_port);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int port() const;
  // Accepts connections and relays each to the target port.
  void Open();
  // Refuses new connections and cuts every relayed one.
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace test_support
