// The consumer of bench_run's publishing part, a process of its own so that
// its work is not counted as the station's: subscribes to
// <prefix>/sensor/+/values with QoS 1 and a session the broker keeps, and
// checks every message as it comes: each sensor's sequence numbers
// (repeats dropped, gaps counted) and the CH_REF counter of its lines (the
// simulator's frame counter, so that a lost or doubled line shows).
//
// Prints "ready" once subscribed, then every half second "lines N" (all
// sensors' lines so far), and when its standard input closes one line
// per sensor: "sensor K messages M lines L seq F-S gaps G repeats R
// order ok|BROKEN".
//
// Usage: bench_subscriber <port> <topic prefix>
#include <mosquitto.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct SensorCount {
    long long messages = 0, lines = 0, firstSeq = 0, lastSeq = 0, gaps = 0, repeats = 0;
    long long lastChRef = -1;
    bool inOrder = true;
};

std::mutex g_mutex;
SensorCount g_sensors[9];
std::atomic<long long> g_lines{0};
std::atomic<bool> g_subscribed{false};
std::string g_filter;

long long numberAfter(const char *text, const char *key)
{
    const char *at = std::strstr(text, key);
    return at ? std::atoll(at + std::strlen(key)) : -1;
}

void onConnect(mosquitto *mosq, void *, int rc)
{
    if (rc == 0)
        mosquitto_subscribe(mosq, nullptr, g_filter.c_str(), 1);
}

void onSubscribe(mosquitto *, void *, int, int, const int *) { g_subscribed = true; }

void onMessage(mosquitto *, void *, const mosquitto_message *message)
{
    // <prefix>/sensor/<k>/values
    const char *sensorAt = std::strstr(message->topic, "/sensor/");
    const int k = sensorAt ? std::atoi(sensorAt + 8) : 0;
    if (k < 1 || k > 8 || !message->payload)
        return;
    const std::string payload(static_cast<const char *>(message->payload), size_t(message->payloadlen));
    const long long seq = numberAfter(payload.c_str(), "\"seq\":");
    const std::lock_guard<std::mutex> lock(g_mutex);
    SensorCount &s = g_sensors[k];
    if (s.messages > 0 && seq <= s.lastSeq) {
        ++s.repeats;
        return;
    }
    if (s.messages == 0)
        s.firstSeq = seq;
    else if (seq != s.lastSeq + 1)
        ++s.gaps;
    s.lastSeq = seq;
    ++s.messages;
    for (const char *p = std::strstr(payload.c_str(), "\"ch_ref\":"); p; p = std::strstr(p + 1, "\"ch_ref\":")) {
        const long long chRef = std::atoll(p + 9);
        if (s.lastChRef >= 0 && chRef != ((s.lastChRef + 1) & 0xFFFF))
            s.inOrder = false;
        s.lastChRef = chRef;
        ++s.lines;
        ++g_lines;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_subscriber <port> <topic prefix>\n");
        return 2;
    }
    g_filter = std::string(argv[2]) + "/sensor/+/values";
    mosquitto_lib_init();
    mosquitto *mosq = mosquitto_new("tavex-bench-subscriber", false, nullptr);
    mosquitto_connect_callback_set(mosq, onConnect);
    mosquitto_subscribe_callback_set(mosq, onSubscribe);
    mosquitto_message_callback_set(mosq, onMessage);
    if (mosquitto_connect(mosq, "127.0.0.1", std::atoi(argv[1]), 30) != MOSQ_ERR_SUCCESS
        || mosquitto_loop_start(mosq) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "bench_subscriber: no broker on port %s\n", argv[1]);
        return 1;
    }
    while (!g_subscribed)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("ready\n");
    std::fflush(stdout);

    std::atomic<bool> done{false};
    std::thread progress([&done] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            std::printf("lines %lld\n", g_lines.load());
            std::fflush(stdout);
        }
    });
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    done = true;
    progress.join();
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    mosquitto_lib_cleanup();
    const std::lock_guard<std::mutex> lock(g_mutex);
    for (int k = 1; k <= 8; ++k) {
        const SensorCount &s = g_sensors[k];
        std::printf("sensor %d messages %lld lines %lld seq %lld-%lld gaps %lld repeats %lld order %s\n", k, s.messages,
                    s.lines, s.firstSeq, s.lastSeq, s.gaps, s.repeats, s.inOrder ? "ok" : "BROKEN");
    }
    return 0;
}
