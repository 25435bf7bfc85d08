// The capture service loop: it listens on the capture socket, lends each
// connecting worker a lease (an identity and a private workspace) for as long
// as the connection lives, and undoes it all at the end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "base/sync.h"
#include "capturesvc/identity.h"
#include "capturesvc/options.h"
#include "platform/service/runtime.h"
#include "platform/unixsock/unixsock.h"
#include "netfence/fence.h"

namespace tandrel::capturesvc {

// The service's answer to a lease request, one JSON line.
struct leaseOffer {
  std::string Name;
  std::string Workspace;
  std::string Error;
};
TANDREL_JSON_DECLARE(leaseOffer);
base::Result<std::string> offerLine(const leaseOffer& offer);

struct Lease {
  std::string token;
  uid_t uid = 0;
  std::string workspace;
  netfence::networkFence fence;
  // The user namespace sent with the offer, through which the worker's child
  // takes the lease uid.
  platform::UniqueFd ns;
};

class captureService {
 public:
  captureService(std::string dir, Options options) : dir_(std::move(dir)), options_(std::move(options)) {}

  // The main loop under the service runtime; returns the Win32 exit code.
  uint32_t Execute(const base::Chan<platform::svcmgr::Control>& requests,
                   const platform::svcmgr::Reporter& report);
  void accept(const base::Context& ctx, platform::unixsock::Listener& listener);
  void handle(const base::Context& ctx, platform::unixsock::Conn& conn);
  base::Result<std::pair<leaseOffer, Lease>> provision(const base::Context& ctx, uid_t client);
  base::Status release(Lease& lease);

 private:
  base::Result<std::unique_ptr<platform::unixsock::Listener>> listen();
  const std::string dir_;
  const Options options_;
  std::mutex access_;       // every provisioning and every release
  std::set<uid_t> live_;    // lease uids in use, under access_
};

// Reads exactly one byte: "the capture helper rejected the request" when it
// is not 0x01.
base::Status expectByte(platform::unixsock::Conn& conn);

// Runs the service under the service manager; returns when it stops.
base::Status Serve(const Options& options = {});

}  // namespace tandrel::capturesvc
