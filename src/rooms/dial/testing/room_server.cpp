// The test room server and its certificates.
#include "rooms/dial/testing/room_server.h"

#include <grpcpp/grpcpp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <random>
#include <stdexcept>

#include "rooms/proto/session.grpc.pb.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::testing {

namespace {

// Takes ownership of the BIO. The data pointer refers to the BIO's own buffer, so the copy must be
// made before the free, and by length since the buffer has no terminating NUL.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// The context names issuer and subject for extensions whose value is derived from them.
// X509_add_ext stores a copy (-1 appends it), so the extension made here is still this function's
// to free.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// The memory BIO reads the string in place without copying it, so pem only has to last for this
// call. The caller owns the key, which is null if the text does not parse.
EVP_PKEY* readKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}

X509* readCert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

}  // namespace

// Without an issuer the certificate is signed with its own key; with one, the issuer's certificate
// and key are read back from their PEM text. A new key on each call means that two certificates of
// the same name still have different fingerprints.
TestCert MakeCert(const std::string& name, const TestCert* issuer, bool ca) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 v3, the version that allows the extensions added
  // below.
  X509_set_version(cert, 2);
  // The mask clears the top bit, so the serial number is not negative even where long has 32 bits.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::random_device()() & 0x7fffffff));
  // Valid from an hour ago until a day from now, which leaves room for small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()),
                             -1, -1, 0);
  X509* issuer_cert = issuer ? readCert(issuer->cert_pem) : nullptr;
  EVP_PKEY* issuer_key = issuer ? readKey(issuer->key_pem) : nullptr;
  // The issuer name must equal the signer's subject for a chain to be built; a self-signed
  // certificate names itself.
  X509_set_issuer_name(cert, issuer_cert ? X509_get_subject_name(issuer_cert) : subject);
  X509* signer = issuer_cert ? issuer_cert : cert;
  if (ca) {
    addExt(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExt(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExt(cert, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  }
  // The signature covers all the fields and extensions, so signing has to follow the last change
  // to them. X509_sign returns the signature's size, or 0 on failure.
  if (X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) == 0) throw std::runtime_error("X509_sign");
  TestCert out;
  BIO* c = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(c, cert);
  out.cert_pem = bioText(c);
  BIO* k = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  out.key_pem = bioText(k);
  // Starting from null makes i2d_X509 allocate the buffer itself, which is why it is released with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert, &der);
  out.der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  // Both are null for a self-signed certificate, and OpenSSL's free functions accept null.
  X509_free(issuer_cert);
  EVP_PKEY_free(issuer_key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

struct RoomServer::Impl final : v1::Session::Service {
  std::unique_ptr<grpc::Server> server;
  int port = 0;
  // Guards seen: handlers append to it on gRPC's threads while a test reads it from its own.
  mutable std::mutex mu;
  std::vector<std::string> seen;

  void note(const char* method, grpc::ServerContext* ctx) {
    std::lock_guard lock(mu);
    for (const auto& [k, v] : ctx->client_metadata()) {
      const std::string key(k.data(), k.size());
      // The filter keeps out what gRPC adds itself, such as the user agent. A recorded entry reads
      // "Blob tandrel-room=<id>".
      if (key.starts_with("tandrel-")) seen.push_back(std::string(method) + " " + key + "=" + std::string(v.data(), v.size()));
    }
  }

  grpc::Status Publish(grpc::ServerContext* ctx, grpc::ServerReader<v1::PublishPart>* reader,
                       v1::PublishReply* reply) override {
    note("Publish", ctx);
    v1::PublishPart part;
    while (reader->Read(&part)) {
    }
    reply->set_room("0123456789abcdef0123456789abcdef0123");
    reply->set_owner_key("fedcba9876543210fedcba9876543210fedc");
    return grpc::Status::OK;
  }

  grpc::Status Play(grpc::ServerContext* ctx, grpc::ServerReaderWriter<v1::ServerMsg, v1::ClientMsg>* stream) override {
    note("Play", ctx);
    v1::ClientMsg msg;
    // Holds the call open until the client finishes or the call breaks. Each hello gets a welcome;
    // other messages are read and dropped.
    while (stream->Read(&msg)) {
      if (msg.has_hello()) {
        v1::ServerMsg answer;
        answer.mutable_welcome()->set_id("p1");
        answer.mutable_welcome()->set_token("session-token");
        stream->Write(answer);
      }
    }
    return grpc::Status::OK;
  }

  grpc::Status Snapshot(grpc::ServerContext* ctx, const v1::SnapshotRequest*,
                        grpc::ServerWriter<v1::SnapshotPart>* writer) override {
    note("Snapshot", ctx);
    v1::SnapshotPart header;
    header.set_epoch(1);
    writer->Write(header);
    return grpc::Status::OK;
  }

  grpc::Status Blob(grpc::ServerContext* ctx, const v1::BlobRequest* req, grpc::ServerWriter<v1::Chunk>* writer) override {
    note("Blob", ctx);
    // atoi gives 0 for text that is not a number, so such a hash yields an empty stream with
    // status OK.
    const int count = std::atoi(req->hash().c_str());
    v1::Chunk chunk;
    chunk.mutable_data()->assign(1 << 20, 'b');
    for (int i = 0; i < count; ++i) {
      // Write returns false once the call is over, and further chunks would go nowhere.
      if (!writer->Write(chunk)) break;
    }
    return grpc::Status::OK;
  }

  grpc::Status Preview(grpc::ServerContext* ctx, const v1::PreviewRequest* req, v1::Chunk* chunk) override {
    note("Preview", ctx);
    if (req->hash() == "refuse") return grpc::Status(grpc::StatusCode::NOT_FOUND, "no such \u202Epicture\nhere");
    // The limit applies to the encoded message, which adds a 1-byte tag and a 4-byte length to the
    // data: 4,194,316 + 5 = 4,194,321 against kPreviewLimit's 4,194,320.
    if (req->hash() == "large") {
      chunk->mutable_data()->assign((4 << 20) + 12, 'p');  // one byte over the limit
    } else if (req->hash() == "edge") {
      chunk->mutable_data()->assign((4 << 20) + 11, 'p');
    } else {
      chunk->set_data(std::string(kPreviewBytes));
    }
    return grpc::Status::OK;
  }
};

RoomServer::RoomServer(const TestCert& cert) : impl_(std::make_unique<Impl>()) {
  grpc::SslServerCredentialsOptions tls;
  tls.pem_key_cert_pairs.push_back({cert.key_pem, cert.cert_pem});
  grpc::ServerBuilder builder;
  // Port 0 asks for a free port. gRPC stores the chosen one through the pointer when the server
  // starts, so impl_->port means something only after BuildAndStart.
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(tls), &impl_->port);
  builder.RegisterService(impl_.get());
  // Far above the client's limits in both directions, so a size refusal seen in a test is the
  // client's.
  builder.SetMaxReceiveMessageSize(256 << 20);
  builder.SetMaxSendMessageSize(256 << 20);
  // The client pings every 5 s while a call is open.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 1000);
  // Zero turns strike counting off; otherwise gRPC closes a connection whose client pings more
  // often than it permits.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
  impl_->server = builder.BuildAndStart();
  if (!impl_->server) throw std::runtime_error("the test room server did not start");
}

// A deadline of now cancels open calls at once. Without one, Shutdown would wait for handlers to
// return, and Play returns only when its client ends the stream.
RoomServer::~RoomServer() { impl_->server->Shutdown(std::chrono::system_clock::now()); }

int RoomServer::Port() const { return impl_->port; }
std::string RoomServer::Addr() const { return "127.0.0.1:" + std::to_string(impl_->port); }

// Returns a copy made under the lock, so the caller can compare it while handlers go on recording.
std::vector<std::string> RoomServer::Seen() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

}  // namespace tandrel::rooms::testing
