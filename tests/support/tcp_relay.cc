/*
 * Relays loopback TCP connections to a target port, behind a switch that a test flips. The
 * constructor only reserves a port number. Open binds that port and starts an accept thread, which
 * connects each client to the target and hands the pair to a pump thread of its own. Close shuts
 * the listener so the accept thread ends, shuts every relayed socket so each pump returns, joins
 * them all and closes the sockets. Open and Close can alternate on the same port.
 */
#include "support/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test_support {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Copies both ways until either side ends or the socket is shut down.
void Pump(int a, int b) {
  char buffer[16384];
  // One buffer serves both directions, because each read is sent in full before the next read.
  pollfd sides[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (::poll(sides, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (sides[i].revents == 0) continue;
      const ssize_t count = ::read(sides[i].fd, buffer, sizeof buffer);
      // Zero means a side closed or was shut down, and a negative count means an error; either way
      // the whole pair stops relaying.
      if (count <= 0) return;
      for (ssize_t sent = 0; sent < count;) {
        // MSG_NOSIGNAL: a side shut down by Close must end this pump, not raise SIGPIPE in the test.
        const ssize_t written =
            ::send(sides[1 - i].fd, buffer + sent, static_cast<std::size_t>(count - sent), MSG_NOSIGNAL);
        if (written <= 0) return;
        sent += written;
      }
    }
  }
}

}  // namespace

struct TcpRelay::State {
  int target_port = 0;
  int port = 0;
  int listener = -1;
  std::mutex mutex;
  std::vector<int> sockets;  // of the relayed connections, both sides
  std::vector<std::thread> threads;  // one per relayed connection
  std::thread acceptor;

  void Accept() {
    while (true) {
      const int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) return;  // the listener was shut down
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in target = Loopback(target_port);
      // When the target refuses, the client is dropped at once, so the test sees its connection
      // close.
      if (::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::close(server);
        ::close(client);
        continue;
      }
      // The lock keeps Close from swapping out the thread list while a new pump is being added.
      const std::lock_guard lock(mutex);
      sockets.insert(sockets.end(), {client, server});
      threads.emplace_back([client, server] { Pump(client, server); });
    }
  }
};

TcpRelay::TcpRelay(int target_port) : state_(std::make_unique<State>()) {
  state_->target_port = target_port;
  // A free port: bound, then let go; Open binds it again.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose a port, and getsockname reads back which one it chose.
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(probe);
    throw std::runtime_error("the relay finds no free port");
  }
  state_->port = ntohs(address.sin_port);
  ::close(probe);
}

TcpRelay::~TcpRelay() { Close(); }

int TcpRelay::port() const { return state_->port; }

void TcpRelay::Open() {
  if (state_->listener >= 0) return;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // SO_REUSEADDR lets a reopen bind the port again while earlier connections still linger in
  // TIME_WAIT.
  const sockaddr_in address = Loopback(state_->port);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    ::close(listener);
    throw std::runtime_error("the relay cannot listen on port " + std::to_string(state_->port));
  }
  state_->listener = listener;
  state_->acceptor = std::thread([state = state_.get()] { state->Accept(); });
}

void TcpRelay::Close() {
  if (state_->listener < 0) return;
  ::shutdown(state_->listener, SHUT_RDWR);
  // Joining the acceptor first means no pump can be added after the shutdowns below.
  state_->acceptor.join();
  std::vector<std::thread> threads;
  {
    const std::lock_guard lock(state_->mutex);
    for (const int socket : state_->sockets) ::shutdown(socket, SHUT_RDWR);
    // The threads are swapped out so that they are joined without the lock held.
    threads.swap(state_->threads);
  }
  for (std::thread& thread : threads) thread.join();
  for (const int socket : state_->sockets) ::close(socket);
  state_->sockets.clear();
  ::close(state_->listener);
  state_->listener = -1;
}

}  // namespace test_support
