// Network streams (http, https, ftp; HLS with its add-on) through FFmpeg.
//
// A reader thread per stream connects, decodes and fills a ring of float
// frames; Read only copies from the ring and never waits for the network.
// Title metadata (ICY) is queued with the frame it arrived at, so
// BASS_TAG_META and MetaGeneration change when that frame is read.
//
// Lock order: lock_ only; the FFmpeg calls run without it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include "platform/audio/decode/ffmpeg_stream.h"
#include "platform/audio/decode/formats.h"
#include "platform/audio/tags/tags_reader.h"
#include "platform/audio/decode/url_open_limits.h"

namespace tl::audio {
namespace {

using Clock = std::chrono::steady_clock;

// Protocols a network stream may use; never local files, even when a
// playlist (HLS) or a redirect points at one.
constexpr const char* kProtocolWhitelist = "http,https,tls,tcp,ftp,crypto,httpproxy";
constexpr size_t kStartSeconds = 1;  // audio buffered before a station is heard

// The opening thread's limits (ScopedUrlOpenLimits).
thread_local const std::atomic<bool>* t_openCancel = nullptr;
thread_local Clock::time_point t_openDeadline = Clock::time_point::max();

void CloseAvio(AVIOContext* c) noexcept { avio_closep(&c); }
// The connection when we open it ourselves (custom I/O: closing the format
// context leaves it open).
using AvioPtr = CHandle<AVIOContext, &CloseAvio>;

bool OpenCancelled() { return t_openCancel != nullptr && t_openCancel->load(std::memory_order_relaxed); }

struct Interrupt {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> deadlineNs{0};  // steady clock; 0 = none
    // The opener's cancel flag while the stream opens; null afterwards.
    std::atomic<const std::atomic<bool>*> cancel{nullptr};

    static int Callback(void* opaque) {
        auto* self = static_cast<Interrupt*>(opaque);
        if (self->stop.load(std::memory_order_relaxed)) return 1;
        if (const std::atomic<bool>* c = self->cancel.load(std::memory_order_acquire);
            c != nullptr && c->load(std::memory_order_relaxed))
            return 1;
        int64_t deadline = self->deadlineNs.load(std::memory_order_relaxed);
        return deadline && Clock::now().time_since_epoch().count() > deadline ? 1 : 0;
    }
    void SetDeadline(Clock::time_point t) { deadlineNs = t.time_since_epoch().count(); }
};

std::string Scheme(const std::string& url) {
    size_t colon = url.find("://");
    if (colon == std::string::npos) return "";
    std::string s = url.substr(0, colon);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool ProtocolAvailable(const char* name) {
    void* opaque = nullptr;
    while (const char* p = avio_enum_protocols(&opaque, 0)) {
        if (std::strcmp(p, name) == 0) return true;
    }
    return false;
}

// The host of "scheme://[user@]host[:port]/..." ("[v6]" without brackets).
std::string HostOf(const std::string& url) {
    size_t start = url.find("://");
    if (start == std::string::npos) return "";
    start += 3;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        return close == std::string::npos ? "" : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool HostResolves(const std::string& url) {
    const std::string host = HostOf(url);
    if (host.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    freeaddrinfo(found);
    return true;
}

int OpenErrorToBass(int rc, bool timedOut, const std::string& url) {
    if (timedOut || rc == AVERROR_EXIT || rc == AVERROR(ETIMEDOUT)) return BASS_ERROR_TIMEOUT;
    switch (rc) {
    case AVERROR_PROTOCOL_NOT_FOUND: return BASS_ERROR_PROTOCOL;
    case AVERROR_INVALIDDATA: return BASS_ERROR_FILEFORM;
    case AVERROR_HTTP_NOT_FOUND: return BASS_ERROR_HTTP_NOT_FOUND;
    case AVERROR(ECONNREFUSED): return BASS_ERROR_REFUSED;
    case AVERROR(ENETUNREACH):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETDOWN): return BASS_ERROR_NONET;
    case AVERROR(EIO):
        // FFmpeg gives EIO both when the host name does not resolve and
        // when redirects loop; only the first means there is no network.
        return HostResolves(url) ? BASS_ERROR_FILEOPEN : BASS_ERROR_NONET;
    default: return BASS_ERROR_FILEOPEN;  // refused, HTTP 4xx/5xx and the rest
    }
}

std::string OptionString(AVFormatContext* input, const char* name) {
    if (!input->pb) return "";
    uint8_t* value = nullptr;
    if (av_opt_get(input->pb, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || !value) return "";
    std::string s(reinterpret_cast<char*>(value));
    av_free(value);
    return s;
}

// "a: b\r\nc: d\n" -> "a: b\0c: d\0\0"; empty when there are no lines.
std::string HeaderBlock(const std::vector<std::string>& lines) {
    std::string block;
    for (const auto& l : lines) {
        if (l.empty()) continue;
        block += l;
        block += '\0';
    }
    if (block.empty()) return "";
    block += '\0';
    return block;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

class NetDecoder : public Decoder {
public:
    NetDecoder(std::unique_ptr<Interrupt> interrupt, AvioPtr connection, std::unique_ptr<FfmpegStream> stream,
               DecoderInfo info, const NetConfig& cfg, float bitrate)
        : interrupt_(std::move(interrupt)),
          connection_(std::move(connection)),
          stream_(std::move(stream)),
          info_(info),
          bitrate_(bitrate) {
        const size_t seconds = std::max<size_t>(1, (cfg.bufferMs + 999) / 1000);
        capacityFrames_ = size_t(info_.freq) * seconds;
        ring_.resize(capacityFrames_ * size_t(info_.chans));
        prebufFrames_ = std::max<size_t>(1, capacityFrames_ * std::min<DWORD>(cfg.prebufPercent, 100) / 100);
        // Sound starts once about a second is there (or the pre-buffer, when
        // smaller); the ring goes on filling to its full size behind it.
        // After running dry, play resumes at the same mark.
        startFrames_ = std::min(prebufFrames_, size_t(info_.freq) * kStartSeconds);
        ReadHeaders();
    }

    ~NetDecoder() override { StopReader(); }

    void StartReader() {
        interrupt_->stop = false;
        interrupt_->deadlineNs = 0;
        readerDone_ = false;
        reader_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "netreader");
            ReaderLoop();
        });
    }

    // Waits until the pre-buffer is filled, the stream ended, `deadline`
    // or the opener's cancel flag. False when nothing arrived by then.
    bool WaitForPrebuffer(Clock::time_point deadline) {
        std::unique_lock<std::mutex> g(lock_);
        auto ready = [&] { return filled_ >= startFrames_ || readerDone_; };
        while (!ready() && Clock::now() < deadline && !OpenCancelled())
            cv_.wait_until(g, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)), ready);
        return filled_ > 0 && !OpenCancelled();
    }

    const DecoderInfo& Info() const override { return info_; }

    long Read(float* out, long frames, ReadStatus& status) override {
        std::lock_guard<std::mutex> g(lock_);
        const size_t chans = size_t(info_.chans);
        // A stall is buffered again up to the start mark, not played in
        // scraps as each packet arrives.
        if (info_.live && filled_ == 0 && !readerDone_) rebuffering_ = true;
        if (rebuffering_ && (filled_ >= startFrames_ || readerDone_)) rebuffering_ = false;
        if (rebuffering_) {
            status = ReadStatus::Stalled;
            return 0;
        }
        size_t n = std::min<size_t>(size_t(frames), filled_);
        for (size_t done = 0; done < n;) {
            size_t chunk = std::min(n - done, capacityFrames_ - readPos_);
            std::memcpy(out + done * chans, ring_.data() + readPos_ * chans, chunk * chans * sizeof(float));
            readPos_ = (readPos_ + chunk) % capacityFrames_;
            done += chunk;
        }
        filled_ -= n;
        framesRead_ += int64_t(n);
        while (!metaQueue_.empty() && metaQueue_.front().first <= framesRead_) {
            meta_ = std::move(metaQueue_.front().second);
            metaQueue_.pop_front();
            metaGeneration_.fetch_add(1, std::memory_order_release);
        }
        if (n > 0) cv_.notify_all();
        // A closed or broken connection ends the stream once the ring is empty.
        if (size_t(frames) > n) {
            status = readerDone_ ? ReadStatus::End : ReadStatus::Stalled;
        } else {
            status = ReadStatus::Ok;
        }
        return long(n);
    }

    bool SeekFrame(int64_t frame) override {
        if (!info_.seekable) {
            SetError(BASS_ERROR_NOTAVAIL);
            return false;
        }
        StopReader();
        interrupt_->stop = false;
        interrupt_->SetDeadline(Clock::now() + std::chrono::milliseconds(timeoutMs_));
        bool ok = stream_->SeekFrame(frame);
        interrupt_->deadlineNs = 0;
        {
            std::lock_guard<std::mutex> g(lock_);
            filled_ = 0;
            readPos_ = 0;
            framesRead_ = ok ? frame : framesRead_;
            framesWritten_ = framesRead_;
            metaQueue_.clear();
        }
        StartReader();
        return ok;
    }

    const char* GetTags(DWORD kind) override {
        std::lock_guard<std::mutex> g(lock_);
        switch (kind) {
        case BASS_TAG_ICY: return icyBlock_.empty() ? nullptr : icyBlock_.data();
        case BASS_TAG_HTTP: return httpBlock_.empty() ? nullptr : httpBlock_.data();
        case BASS_TAG_META:
            if (meta_.empty()) return nullptr;
            metaOut_ = meta_;
            return metaOut_.c_str();
        default: return nullptr;
        }
    }

    float Bitrate() const override { return bitrate_; }
    uint64_t MetaGeneration() const override { return metaGeneration_.load(std::memory_order_acquire); }
    void SetTimeout(DWORD ms) { timeoutMs_ = ms; }

private:
    void ReadHeaders() {
        AVFormatContext* input = stream_->Input();
        std::vector<std::string> icy = SplitLines(OptionString(input, "icy_metadata_headers"));
        std::vector<std::string> http;
        std::string mime = OptionString(input, "mime_type");
        if (!mime.empty()) http.push_back("Content-Type: " + mime);
        http.insert(http.end(), icy.begin(), icy.end());
        icyBlock_ = HeaderBlock(icy);
        httpBlock_ = HeaderBlock(http);
        lastPacket_ = OptionString(input, "icy_metadata_packet");
        if (!lastPacket_.empty()) {
            meta_ = lastPacket_;
            metaGeneration_.fetch_add(1, std::memory_order_release);
        }
    }

    void StopReader() {
        interrupt_->stop = true;
        cv_.notify_all();
        if (reader_.joinable()) reader_.join();
    }

    void ReaderLoop() {
        const size_t chans = size_t(info_.chans);
        std::vector<float> block(2048 * chans);
        bool failed = false;
        for (;;) {
            ReadStatus st = ReadStatus::Ok;
            long got = stream_->Read(block.data(), 2048, st);
            std::string packet = OptionString(stream_->Input(), "icy_metadata_packet");
            std::unique_lock<std::mutex> g(lock_);
            if (!packet.empty() && packet != lastPacket_) {
                lastPacket_ = packet;
                metaQueue_.push_back({framesWritten_, packet});
            }
            size_t done = 0;
            while (done < size_t(got)) {
                cv_.wait(g, [&] { return filled_ < capacityFrames_ || interrupt_->stop.load(); });
                if (interrupt_->stop) break;
                size_t writePos = (readPos_ + filled_) % capacityFrames_;
                size_t chunk = std::min({size_t(got) - done, capacityFrames_ - filled_, capacityFrames_ - writePos});
                std::memcpy(ring_.data() + writePos * chans, block.data() + done * chans, chunk * chans * sizeof(float));
                filled_ += chunk;
                framesWritten_ += int64_t(chunk);
                done += chunk;
                cv_.notify_all();
            }
            if (interrupt_->stop || st == ReadStatus::End || st == ReadStatus::Error) {
                failed = st == ReadStatus::Error;
                break;
            }
        }
        std::lock_guard<std::mutex> g(lock_);
        readerDone_ = true;
        readerFailed_ = failed;
        cv_.notify_all();
    }

    std::unique_ptr<Interrupt> interrupt_;
    AvioPtr connection_;                    // outlives stream_, which reads through it
    std::unique_ptr<FfmpegStream> stream_;  // reader thread only while it runs
    DecoderInfo info_;
    float bitrate_;
    DWORD timeoutMs_ = 5000;
    std::thread reader_;

    std::mutex lock_;  // guards everything below
    std::condition_variable cv_;
    std::vector<float> ring_;
    size_t capacityFrames_ = 0;
    size_t prebufFrames_ = 0;
    size_t startFrames_ = 0;
    bool rebuffering_ = false;  // guarded by lock_
    size_t readPos_ = 0;
    size_t filled_ = 0;
    int64_t framesRead_ = 0;
    int64_t framesWritten_ = 0;
    bool readerDone_ = false;
    bool readerFailed_ = false;
    std::string icyBlock_, httpBlock_;
    std::string lastPacket_;  // reader thread's last seen metadata packet
    std::deque<std::pair<int64_t, std::string>> metaQueue_;
    std::string meta_;
    std::string metaOut_;
    std::atomic<uint64_t> metaGeneration_{0};
};

}  // namespace

ScopedUrlOpenLimits::ScopedUrlOpenLimits(const std::atomic<bool>* cancel, Clock::time_point deadline)
    : previousCancel_(t_openCancel), previousDeadline_(t_openDeadline) {
    t_openCancel = cancel;
    t_openDeadline = deadline;
}

ScopedUrlOpenLimits::~ScopedUrlOpenLimits() {
    t_openCancel = previousCancel_;
    t_openDeadline = previousDeadline_;
}

std::unique_ptr<Decoder> OpenUrlDecoder(const std::string& givenUrl, DWORD flags, bool aacOnly) {
    const std::string scheme = Scheme(givenUrl);
    // FFmpeg knows its protocols by lower-case name only: "HTTP://" is http.
    const std::string url = scheme.empty() ? givenUrl : scheme + givenUrl.substr(scheme.size());
    if (scheme != "http" && scheme != "https" && scheme != "ftp") {
        SetError(BASS_ERROR_PROTOCOL);
        return nullptr;
    }
    if (!ProtocolAvailable(scheme.c_str())) {
        SetError(scheme == "https" ? BASS_ERROR_SSL : BASS_ERROR_PROTOCOL);
        return nullptr;
    }
    const NetConfig cfg = CurrentNetConfig();
    const auto deadline = std::min(Clock::now() + std::chrono::milliseconds(cfg.timeoutMs), t_openDeadline);
    if (OpenCancelled() || Clock::now() >= deadline) {
        SetError(BASS_ERROR_TIMEOUT);
        return nullptr;
    }
    auto interrupt = std::make_unique<Interrupt>();
    interrupt->SetDeadline(deadline);
    interrupt->cancel = t_openCancel;

    const AVIOInterruptCB interruptCallback{&Interrupt::Callback, interrupt.get()};
    // The connection first (redirects included): its failures are about
    // reaching the server; what fails after it is about the stream.
    DictOptions options;
    options.Set("icy", "1");
    options.Set("user_agent", cfg.agent.empty() ? "Tunelark/1.0" : cfg.agent.c_str());
    const std::string timeoutUs = std::to_string(int64_t(cfg.timeoutMs) * 1000);
    options.Set("rw_timeout", timeoutUs.c_str());
    options.Set("protocol_whitelist", kProtocolWhitelist);
    options.Set("reconnect", "0");
    AVIOContext* rawConnection = nullptr;
    int rc = avio_open2(&rawConnection, url.c_str(), AVIO_FLAG_READ, &interruptCallback, options.Address());
    if (rc < 0) {
        SetError(OpenErrorToBass(rc, Clock::now() >= deadline || OpenCancelled(), url));
        return nullptr;
    }
    AvioPtr connection(rawConnection);

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        SetError(BASS_ERROR_MEM);
        return nullptr;
    }
    raw->pb = connection.get();
    raw->interrupt_callback = interruptCallback;
    // Bounded probing: a station's format and parameters show in its first
    // packets, and every byte probed is waited for before the first sound.
    raw->probesize = 32 * 1024;
    raw->format_probesize = 16 * 1024;
    raw->max_analyze_duration = AV_TIME_BASE / 2;
    DictOptions formatOptions;  // what a playlist format (HLS) opens next stays on the network
    formatOptions.Set("protocol_whitelist", kProtocolWhitelist);
    rc = avformat_open_input(&raw, url.c_str(), nullptr, formatOptions.Address());
    if (rc < 0) {  // FFmpeg freed the context, not the connection
        const bool timedOut = Clock::now() >= deadline || OpenCancelled() || rc == AVERROR_EXIT;
        // An HTML page or bytes of no known format, or a server that sent
        // its headers and then nothing.
        SetError(timedOut ? BASS_ERROR_TIMEOUT : rc == AVERROR_INVALIDDATA ? BASS_ERROR_FILEFORM : BASS_ERROR_UNKNOWN);
        return nullptr;
    }
    FormatContextPtr input(raw);
    rc = avformat_find_stream_info(input.get(), nullptr);
    if (rc < 0) {
        SetError(Clock::now() >= deadline || OpenCancelled() ? BASS_ERROR_TIMEOUT : BASS_ERROR_FILEFORM);
        return nullptr;
    }
    int audioIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex < 0) {
        SetError(audioIndex == AVERROR_DECODER_NOT_FOUND ? BASS_ERROR_CODEC : BASS_ERROR_FILEFORM);
        return nullptr;
    }
    const FormatClass cls = ClassifyInput(input.get(), input->streams[audioIndex]->codecpar);
    const bool isAac = input->streams[audioIndex]->codecpar->codec_id == AV_CODEC_ID_AAC;
    if (!ClassAllowed(cls) || (aacOnly && (!isAac || !FamilyEnabled(FormatFamily::Aac)))) {
        SetError(BASS_ERROR_FILEFORM);
        return nullptr;
    }
    const int64_t bitrate = input->streams[audioIndex]->codecpar->bit_rate > 0
                                ? input->streams[audioIndex]->codecpar->bit_rate
                                : input->bit_rate;
    const bool seekableInput = input->pb && (input->pb->seekable & AVIO_SEEKABLE_NORMAL);
    int error = BASS_OK;
    auto stream = FfmpegStream::Create(std::move(input), error);
    if (!stream) {
        SetError(error);
        return nullptr;
    }
    DecoderInfo info;
    info.freq = stream->Rate();
    info.chans = stream->Channels();
    info.ctype = cls.ctype;
    info.origres = stream->BitsPerSample();
    info.lengthFrames = stream->LengthFrames();
    info.live = info.lengthFrames < 0;
    info.seekable = !info.live && seekableInput && !(flags & BASS_STREAM_BLOCK);

    Interrupt* interruptPtr = interrupt.get();
    auto decoder = std::make_unique<NetDecoder>(std::move(interrupt), std::move(connection), std::move(stream), info, cfg,
                                                float(bitrate) / 1000.0f);
    decoder->SetTimeout(cfg.timeoutMs);
    interruptPtr->deadlineNs = 0;
    decoder->StartReader();
    const bool prebuffered = decoder->WaitForPrebuffer(deadline);
    // The opener's flag may go away with the opener; the stream no longer needs it.
    interruptPtr->cancel = nullptr;
    if (!prebuffered) {
        SetError(BASS_ERROR_TIMEOUT);
        return nullptr;
    }
    SetError(BASS_OK);
    return decoder;
}

}  // namespace tl::audio
