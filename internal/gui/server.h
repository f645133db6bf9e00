// The HTTP/1.1 side of the UI server: accepts loopback connections, reads
// requests under the two read limits, answers them through handle() and
// shuts down gracefully. Built on Boost.Beast and Asio.
#pragma once

#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "internal/gui/handler.h"

namespace ostriva::gui {

struct ServerShared;

class Server {
 public:
  // `listener` is open and listening, on an executor of `ioc`. `core` must
  // outlive `ioc`. A request must finish its headers `headerTimeout` after
  // its reading began and its body `requestTimeout` after it; the
  // connection is cut otherwise. Writing answers has no time limit.
  Server(boost::asio::io_context& ioc, boost::asio::ip::tcp::acceptor listener, Core& core,
         Clock::duration headerTimeout, Clock::duration requestTimeout);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Starts accepting; the handlers run on the threads that run `ioc`.
  void start();
  // Stops listening and closes idle connections; a request already being
  // read or answered is finished, and its connection closed after the
  // answer. Whatever is still open after `grace` is closed. Call once, from
  // any thread.
  void shutdown(Clock::duration grace);

 private:
  void accept();

  boost::asio::io_context& ioc;
  std::shared_ptr<ServerShared> shared;
  boost::asio::ip::tcp::acceptor ln;
  boost::asio::steady_timer retry;     // pause after a failed accept, on ln's strand
  boost::asio::steady_timer deadline;  // end of the graceful shutdown
};

}  // namespace ostriva::gui
