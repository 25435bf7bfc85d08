// Deleting whole journeys with the walks and runs only they used, then the
// blobs nothing refers to any more; refused while anything that adds or reads
// captured runs is under way.
#include <chrono>
#include <memory>

#include "app/capture/capturing.h"
#include "app/live/mirror.h"
#include "app/review/comments_ops.h"
#include "app/review/delete.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/project.h"
#include "base/log.h"
#include "store/capture/drop.h"

namespace tandrel::app {

using namespace std::chrono_literals;

Comments::Comments(Project& p) : p_(p) {
  p_.capturing().journeysDeleting = [this] { return deleting; };
}

std::string Comments::DeleteWaits() const {
  if (isGuest(p_)) return std::string(kLocalOnly);
  if (p_.capturing().Capture.Running) return std::string(kCaptureRunning);
  if (mirrorRunning(p_)) return std::string(kWalkRunning);
  if (deleting) return std::string(kDeletingJourneys);
  return "";
}

void Comments::DeleteJourneys(const std::vector<std::string>& ids,
                             std::function<void(JourneysDeleted, base::Status)> done) {
  p_.app_->assertUI();
  if (std::string why = DeleteWaits(); !why.empty()) {
    if (done) done(JourneysDeleted{}, base::Fail(base::Error(why)));
    return;
  }
  deleting = true;
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, ids, done = std::move(done)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 600s);
    auto out = std::make_shared<std::pair<JourneysDeleted, base::Status>>(deleteJourneys(limited, ids));
    cancel();
    p_.postAfterClose([out, done, self = p_.weak_from_this()] {
      auto p = self.lock();
      if (!p) return;
      p->comments().deleting = false;  // also after the close: nothing runs any more
      if (p->closed_) return;
      p->reload();
      if (done) done(out->first, out->second);
    });
  });
}

std::pair<JourneysDeleted, base::Status> Comments::deleteJourneys(const base::Context& ctx,
                                                                 const std::vector<std::string>& ids) {
  auto dropped = store::DropJourneys(ctx, *p_.st_, ids);
  store::Dropped d;
  if (dropped) {
    d = *dropped;
  } else if (const auto* partial = base::As<store::Dropped>(dropped.error())) {
    d = *partial;
  }
  // The crawl results of removed runs go even when the drop failed after removing some.
  p_.capturing().forgetDiscoveries(d.Runs);
  JourneysDeleted out{d.Journeys, 0};
  if (!dropped) return {out, base::Fail(dropped.error())};
  if (!d.Empty()) {
    base::Log("app", "the person deleted %d journeys, %d walks and %d runs", d.Journeys, d.Walks,
              static_cast<int64_t>(d.Runs.size()));
    if (auto swept = store::Sweep(ctx, *p_.st_); swept) {
      out.Freed = swept->Bytes;
    } else {
      base::Log("app", "sweep the blobs deleted journeys left: %v", swept.error());
    }
  }
  return {out, base::Ok()};
}

}  // namespace tandrel::app
