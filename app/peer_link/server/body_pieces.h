#pragma once
// A Beast body that stores nothing: the parser hands each piece of a request body, as a view
// into the bytes it was given, to a sink that may refuse it (the body then stops with
// body_limit).

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <functional>

namespace gp {

struct BodyPieces {
    using Sink = std::function<bool(const char* data, std::size_t size)>;
    struct value_type {
        Sink* sink = nullptr;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : m_body(body) {}

        void init(const boost::optional<std::uint64_t>&, boost::system::error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
            std::size_t taken = 0;
            for (auto it = boost::asio::buffer_sequence_begin(buffers);
                 it != boost::asio::buffer_sequence_end(buffers); ++it) {
                const boost::asio::const_buffer piece = *it;
                if (piece.size() == 0)
                    continue;
                if (!m_body.sink ||
                    !(*m_body.sink)(static_cast<const char*>(piece.data()), piece.size())) {
                    ec = boost::beast::http::error::body_limit;
                    return taken;
                }
                taken += piece.size();
            }
            ec = {};
            return taken;
        }

        void finish(boost::system::error_code& ec) { ec = {}; }

    private:
        value_type& m_body;
    };
};

} // namespace gp
