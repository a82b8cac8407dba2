// Post-to-delivery throughput and latency of the bus, next to a plain locked queue with one
// consumer thread doing the same work (copy three texts, wake the consumer, call one listener).
#include "MsgBusFactory.h"

#include "CountedRef.h"
#include "InterfaceStubs.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

double Now() {
    static const double ticksPerUs = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1e6;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / ticksPerUs;
}

// Post times by message number, and the latency of each delivery.
struct Measurement {
    explicit Measurement(int messages) : posted(messages), latency(messages) {}

    void Delivered(const wchar_t* number) {
        const int n = _wtoi(number);
        latency[n] = Now() - posted[n];
        last = Now();
        ++delivered;
    }

    void Print(const char* name, int posters) {
        std::vector<double> sorted(latency);
        std::sort(sorted.begin(), sorted.end());
        const double seconds = (last - first) / 1e6;
        std::printf("%-14s %2d poster(s): %9.0f messages/s, latency median %8.1f us, p99 %8.1f us\n", name,
                    posters, sorted.size() / seconds, sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100]);
    }

    std::vector<double> posted;
    std::vector<double> latency;
    double first = 0;
    double last = 0;
    std::atomic<int> delivered{0};
};

// Runs `posters` threads that post messages 0..count-1 between them. With no posters, one thread
// posts each message only after the one before has been delivered: latency without queueing.
void PostFrom(int posters, int count, Measurement& measurement, const std::function<void(int)>& post) {
    measurement.first = Now();
    std::vector<std::thread> threads;
    if (posters == 0) {
        threads.emplace_back([&] {
            for (int n = 0; n < count; ++n) {
                measurement.posted[n] = Now();
                post(n);
                while (measurement.delivered <= n) {
                    SwitchToThread();
                }
            }
        });
    }
    for (int p = 0; p < posters; ++p) {
        threads.emplace_back([&, p] {
            for (int n = p; n < count; n += posters) {
                measurement.posted[n] = Now();
                post(n);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

class WakeEvent : public IMsgBusNotifier {
public:
    WakeEvent() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~WakeEvent() { CloseHandle(event_); }
    void OnMessageQueued() override { SetEvent(event_); }
    void Wait() { WaitForSingleObject(event_, 500); }

private:
    HANDLE event_;
};

class Listener : public IMsgListener {
public:
    explicit Listener(Measurement& measurement) : measurement_(measurement) {}
    int32_t OnMessage(const wchar_t*, const wchar_t*, const wchar_t* value) override {
        measurement_.Delivered(value);
        return 0;
    }

private:
    Measurement& measurement_;
};

// The container's side as the factory sees it: WakePump signals the pump thread's event.
class Container final : public ModContainerStub {
public:
    explicit Container(WakeEvent& wake) : wake_(wake) {}
    void WakePump() override { wake_.OnMessageQueued(); }

private:
    WakeEvent& wake_;
};

// With a container the factory wakes the pump thread once per batch; a notifier hears every post.
void MeasureBus(const char* name, bool withContainer, int posters, int count) {
    Measurement measurement(count);
    CountedRef<MsgBusFactory> factory(MsgBusFactory::Create());
    WakeEvent wake;
    Container container(wake);
    if (withContainer) {
        factory->SetContainer(&container);
    } else {
        factory->SetNotifier(&wake);
    }
    CountedRef<IMsgBus> bus(factory->GetBus(L"bench"));
    Listener listener(measurement);
    bus->Subscribe(&listener, nullptr);

    std::thread pump([&] {
        while (measurement.delivered < count) {
            wake.Wait();
            factory->Pump();
        }
    });
    PostFrom(posters, count, measurement,
             [&](int n) { bus->Post(L"Bench", L"progress", std::to_wstring(n).c_str()); });
    pump.join();
    bus->Unsubscribe(reinterpret_cast<uintptr_t>(static_cast<IMsgListener*>(&listener)));
    factory->Stop();
    measurement.Print(name, posters);
}

// The peer: a mutex, a deque of copied texts and a condition variable.
void MeasureLockedQueue(int posters, int count) {
    struct Message {
        std::wstring source, key, value;
    };
    Measurement measurement(count);
    std::mutex lock;
    std::condition_variable queued;
    std::deque<Message> queue;

    std::thread consumer([&] {
        while (measurement.delivered < count) {
            std::unique_lock<std::mutex> hold(lock);
            queued.wait(hold, [&] { return !queue.empty(); });
            Message message = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            measurement.Delivered(message.value.c_str());
        }
    });
    PostFrom(posters, count, measurement, [&](int n) {
        {
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back({L"Bench", L"progress", std::to_wstring(n)});
        }
        queued.notify_one();
    });
    consumer.join();
    measurement.Print("locked queue", posters);
}

}  // namespace

int main() {
    std::printf("0 posters: one message at a time, each posted after the one before was delivered\n");
    for (int posters : {0, 1, 4}) {
        const int messages = posters == 0 ? 20000 : 200000;
        MeasureBus("bus/pump", true, posters, messages);
        MeasureBus("bus/notifier", false, posters, messages);
        MeasureLockedQueue(posters, messages);
    }
    return 0;
}
