#include "guestos/src/kept_messages.h"

#include <cstdio>

namespace guestos {

void KeptMessages::keep(const QueuedMessage& message) {
    if (size_ >= limit_) {
        if (!reported_limit_) {
            reported_limit_ = true;
            std::fprintf(stderr,
                         "MESSAGES %zu wait for room in full queues; more are dropped (first: 0x%08X to queue "
                         "0x%08X)\n",
                         size_, message.msg, message.mq);
        }
        return;
    }
    // Kept messages come in runs for one queue (a timer that fires into it): the queue of
    // the last one is tried before the index.
    if (last_ >= queues_.size() || queues_[last_].mq != message.mq) {
        auto [place, added] = index_.try_emplace(message.mq, queues_.size());
        if (added) {
            queues_.push_back(TargetQueue{message.mq, {}});
        }
        last_ = place->second;
    }
    queues_[last_].messages.push_back(message);
    ++size_;
}

void KeptMessages::drop_empty_queues() {
    size_t kept = 0;
    for (size_t i = 0; i < queues_.size(); ++i) {
        if (queues_[i].messages.empty()) {
            index_.erase(queues_[i].mq);
            continue;
        }
        if (kept != i) {
            queues_[kept] = std::move(queues_[i]);
            index_[queues_[kept].mq] = kept;
        }
        ++kept;
    }
    queues_.erase(queues_.begin() + static_cast<std::ptrdiff_t>(kept), queues_.end());
    if (size_ == 0) {
        reported_limit_ = false;
    }
}

} // namespace guestos
