/*
 * Adapts an asynchronous net::BodyStream to GIO's blocking read calls. body_input_stream_new
 * creates the GObject and attaches a Reader; read_body then serves bytes from the current piece
 * and fetches the next one when that is used up. The Reader lives until finalize_body deletes it
 * with the last reference.
 */
#include "platform/linux/body_input_stream.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace fq::platform::gtk {
namespace {

struct Reader {
  std::shared_ptr<net::BodyStream> body;
  // Not owned: the runtime must outlive the stream.
  net::Runtime* runtime;
  // Views bytes it does not own. The next piece is requested only once this is empty.
  std::string_view left;  // the rest of the current piece
  bool ended = false;
};

}  // namespace
}  // namespace fq::platform::gtk

G_BEGIN_DECLS
#define FQ_TYPE_BODY_INPUT_STREAM (fq_body_input_stream_get_type())
G_DECLARE_FINAL_TYPE(FqBodyInputStream, fq_body_input_stream, FQ, BODY_INPUT_STREAM, GInputStream)
G_END_DECLS

struct _FqBodyInputStream {
  GInputStream parent_instance;
  fq::platform::gtk::Reader* reader;
};

G_DEFINE_TYPE(FqBodyInputStream, fq_body_input_stream, G_TYPE_INPUT_STREAM)

namespace {

// GIO runs one operation of a stream at a time, so the reader needs no lock of its own.
gssize read_body(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto& reader = *FQ_BODY_INPUT_STREAM(stream)->reader;
  while (reader.left.empty() && !reader.ended) {
    // Blocks the calling thread until the coroutine is done. On the runtime's sole thread this
    // would wait for itself forever.
    auto piece = boost::asio::co_spawn(reader.runtime->executor(), reader.body->next(),
                                       boost::asio::use_future)
                     .get();
    if (!piece) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, piece.error().message.c_str());
      return -1;
    }
    // An empty piece marks the end; ended is remembered so that next is not called again.
    if (piece->empty())
      reader.ended = true;
    else
      reader.left = *piece;
  }
  // A read stays within one piece: 10 bytes read with a count of 4 give 4, 4 and 2. With a
  // positive count, 0 comes only at the end, which is how GIO knows it.
  const size_t n = std::min<size_t>(count, reader.left.size());
  std::memcpy(buffer, reader.left.data(), n);
  reader.left.remove_prefix(n);
  return static_cast<gssize>(n);
}

// Releases nothing; the body is held until finalize_body.
gboolean close_body(GInputStream*, GCancellable*, GError**) {
  return TRUE;
}

void finalize_body(GObject* object) {
  delete FQ_BODY_INPUT_STREAM(object)->reader;
  G_OBJECT_CLASS(fq_body_input_stream_parent_class)->finalize(object);
}

}  // namespace

static void fq_body_input_stream_class_init(FqBodyInputStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize_body;
  G_INPUT_STREAM_CLASS(klass)->read_fn = read_body;
  G_INPUT_STREAM_CLASS(klass)->close_fn = close_body;
}

static void fq_body_input_stream_init(FqBodyInputStream* self) {
  self->reader = nullptr;
}

namespace fq::platform::gtk {

GInputStream* body_input_stream_new(std::shared_ptr<net::BodyStream> body, net::Runtime& runtime) {
  auto* stream = static_cast<FqBodyInputStream*>(g_object_new(FQ_TYPE_BODY_INPUT_STREAM, nullptr));
  stream->reader = new Reader{std::move(body), &runtime};
  return G_INPUT_STREAM(stream);
}

}  // namespace fq::platform::gtk
