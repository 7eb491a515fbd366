#pragma once

#include "support/fake_http_server.h"
#include "support/held_answers.h"

#include <cstddef>
#include <utility>

namespace zelvo::test {

// One scripted answer held back until the test lets it go (see HeldAnswers).
class HeldAnswer {
public:
    explicit HeldAnswer(Reply reply) : handler_(answers_.hold(std::move(reply))) {}

    // For FakeHttpServer::on / on_action.
    Handler handler() const { return handler_; }
    void release() { answers_.release(); }
    // Requests that reached the answer so far, held or let go.
    std::size_t arrived() const { return static_cast<std::size_t>(answers_.arrived()); }

private:
    HeldAnswers answers_;
    Handler handler_;
};

}  // namespace zelvo::test
