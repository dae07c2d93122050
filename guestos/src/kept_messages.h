// External messages that found their guest queue full and wait for room: kept apart per
// target queue, in the order they were taken, so that a retry looks at each target queue
// once instead of at every kept message. Their number is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "guestos/src/external_messages.h"

namespace guestos {

class KeptMessages {
public:
    // Enough for every message a game could mean to keep; a timer firing into a queue
    // that nobody reads would otherwise grow without end.
    static constexpr size_t kDefaultLimit = size_t{1} << 17;

    explicit KeptMessages(size_t limit = kDefaultLimit) : limit_(limit) {}

    // Keeps the message behind the others for its queue. At the bound the message is
    // dropped instead, and the first drop since the store was last empty writes a line.
    void keep(const QueuedMessage& message);

    // Offers each queue's messages to `deliver`, oldest first, until it refuses one (the
    // queue is full again); queues are visited in the order they began to keep messages.
    template <typename Deliver>
    void retry(Deliver&& deliver);

    size_t size() const { return size_; }

private:
    struct TargetQueue {
        uint32_t mq;
        std::deque<QueuedMessage> messages;
    };
    void drop_empty_queues();

    size_t limit_;
    size_t size_ = 0;
    bool reported_limit_ = false;
    std::vector<TargetQueue> queues_;
    std::unordered_map<uint32_t, size_t> index_; // target queue address -> place in queues_
    size_t last_ = 0;                             // place of the queue that kept the last message
};

template <typename Deliver>
void KeptMessages::retry(Deliver&& deliver) {
    bool emptied = false;
    for (TargetQueue& queue : queues_) {
        while (!queue.messages.empty() && deliver(queue.messages.front())) {
            queue.messages.pop_front();
            --size_;
        }
        emptied = emptied || queue.messages.empty();
    }
    if (emptied) {
        drop_empty_queues();
    }
}

} // namespace guestos
