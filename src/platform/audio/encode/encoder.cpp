/*
 * Runs one recording between a producer thread and a writer thread. Feed copies each block into a
 * Chunk queued under mutex_, and the writer started by Start swaps out the whole queue, encodes it
 * without the lock and hands up to 16 buffers back as spares. cv_ wakes the writer for work or
 * stopping, and room_ wakes a producer held back by a full queue. Finish stops intake and joins
 * the writer, which drains the queue, flushes the resampler, finishes the sink and reports any
 * stored end status. A failed write goes to Fail instead.
 */
#include "platform/audio/encode/encoder.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

namespace tl::audio {

namespace {

// At 44100 Hz, maxQueuedFrames_ is 1,323,000 frames.
constexpr long kMaxQueuedSeconds = 30;  // memory held for a slow disk
// A full queue holds its producer back this long at most; a writer that
// frees no room in that time ends the recording with its reason.
constexpr auto kFullQueueWait = std::chrono::seconds(10);
constexpr size_t kMaxSpareBuffers = 16;

// Set only in Run, so OnWriterThread is true only on an encoder's writer thread.
thread_local bool t_onWriter = false;

}  // namespace

Encoder::Encoder(HENCODE handle, DWORD channel, int freq, int chans, bool autoFree, std::unique_ptr<EncoderSink> sink)
    : handle_(handle),
      channel_(channel),
      freq_(freq),
      chans_(chans),
      autoFree_(autoFree),
      maxQueuedFrames_(static_cast<long>(freq) * kMaxQueuedSeconds),
      sink_(std::move(sink)) {}

Encoder::~Encoder() {
    // Finish joins the writer first, because the writer uses resampler_.
    Finish();
    if (resampler_ != nullptr) src_delete(resampler_);
}

bool Encoder::OnWriterThread() { return t_onWriter; }

void Encoder::Start() {
    {
        std::lock_guard lock(mutex_);
        accepting_ = true;
    }
    active_.store(true);
    writer_ = std::thread(&Encoder::Run, this);
}

void Encoder::Finish() {
    // Concurrent Finish calls run one after another, so only one of them joins the writer.
    std::lock_guard finish(finishMutex_);
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        stopping_ = true;
    }
    cv_.notify_all();
    room_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    } else if (sink_) {
        sink_->Finish();  // never started
    }
    active_.store(false);
}

void Encoder::SetNotify(ENCODENOTIFYPROC* proc, void* user) {
    std::lock_guard lock(mutex_);
    notify_ = proc;
    notifyUser_ = user;
}

void Encoder::Feed(const float* samples, long frames, double rateRatio) {
    if (frames <= 0) return;
    {
        std::unique_lock lock(mutex_);
        if (!accepting_) return;
        // Fed faster than the file is written: the producer waits for the
        // writer rather than anything being lost. A writer stuck past the
        // bound ends the recording (the file keeps what it has) and says so.
        if (queuedFrames_ > 0 && queuedFrames_ + frames > maxQueuedFrames_) {
            // The wait only happens when something is already queued, so one oversized block into
            // an empty queue is still taken. It ends when the writer empties the queue, room
            // appears, or Finish stops intake.
            const bool room = room_.wait_for(lock, kFullQueueWait, [&] {
                return !accepting_ || queuedFrames_ == 0 || queuedFrames_ + frames <= maxQueuedFrames_;
            });
            if (!accepting_) return;
            // Timed out: intake stops, this block is not queued, and the writer reports
            // BASS_ENCODE_NOTIFY_QUEUE after finishing the file.
            if (!room) {
                accepting_ = false;
                stopping_ = true;
                endStatus_ = BASS_ENCODE_NOTIFY_QUEUE;
                lock.unlock();
                cv_.notify_all();
                return;
            }
        }
        Chunk chunk;
        // A spare buffer's capacity is reused; assign then overwrites its contents.
        if (!spare_.empty()) {
            chunk.samples = std::move(spare_.back());
            spare_.pop_back();
        }
        chunk.samples.assign(samples, samples + static_cast<size_t>(frames) * chans_);
        chunk.frames = frames;
        chunk.ratio = rateRatio;
        queue_.push_back(std::move(chunk));
        queuedFrames_ += frames;
    }
    // Notified after the lock is released, so the writer can take the mutex as soon as it wakes.
    cv_.notify_one();
}

void Encoder::SourceFreed() {
    Finish();
    if (autoFree_) ForgetEncoder(handle_);
}

void Encoder::Run() {
    pthread_setname_np(pthread_self(), "encoder");
    t_onWriter = true;
    for (;;) {
        std::deque<Chunk> work;
        bool stop = false;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            // Takes every chunk at once and zeroes the count before encoding, so a waiting
            // producer gets room while this batch is still being written.
            work.swap(queue_);
            queuedFrames_ = 0;
            stop = stopping_;
        }
        room_.notify_all();
        bool ok = true;
        for (const Chunk& chunk : work) {
            // The first failed write stops the batch; later chunks in it are not written.
            if (!(ok = Encode(chunk))) break;
        }
        {
            std::lock_guard lock(mutex_);
            for (Chunk& chunk : work) {
                // Spares are capped at 16; buffers beyond that are freed along with work.
                if (spare_.size() >= kMaxSpareBuffers) break;
                spare_.push_back(std::move(chunk.samples));
            }
        }
        // On failure Fail finishes the file and reports, and Run returns without flushing the
        // resampler.
        if (!ok) {
            Fail();
            return;
        }
        // stop was read in the same locked step as the swap, so every chunk queued before
        // stopping_ was set has been written.
        if (stop) break;
    }
    FlushResampler();
    sink_->Finish();
    active_.store(false);
    ENCODENOTIFYPROC* proc = nullptr;
    void* user = nullptr;
    DWORD status = 0;
    {
        std::lock_guard lock(mutex_);
        status = endStatus_;
        proc = notify_;
        user = notifyUser_;
    }
    // Only a stored end status, such as a queue timeout, is reported; a normal Finish calls
    // nothing.
    if (status != 0 && proc != nullptr) proc(handle_, status, user);
}

bool Encoder::Encode(const Chunk& chunk) {
    const float* in = chunk.samples.data();
    const size_t count = static_cast<size_t>(chunk.frames) * chans_;
    // Nothing that is not a number reaches the encoders.
    if (std::any_of(in, in + count, [](float v) { return !std::isfinite(v); })) {
        clean_.assign(in, in + count);
        for (float& v : clean_)
            if (!std::isfinite(v)) v = 0.0f;
        in = clean_.data();
    }
    // Once created, the resampler stays in use even at ratio 1, so the frames it holds come out in
    // order.
    if (chunk.ratio == 1.0 && resampler_ == nullptr) return sink_->Write(in, chunk.frames);
    if (resampler_ == nullptr) {
        int error = 0;
        resampler_ = src_new(SRC_SINC_FASTEST, chans_, &error);
        // If the resampler cannot be created, the chunk is written without resampling.
        if (resampler_ == nullptr) return sink_->Write(in, chunk.frames);
    }
    const double ratio = std::clamp(chunk.ratio, 1.0 / 256.0, 256.0);
    // Kept for FlushResampler, which drains at the last ratio used.
    lastRatio_ = ratio;
    long done = 0;
    while (done < chunk.frames) {
        // For example, 1024 frames left at ratio 0.5 gives 512 + 256 = 768 output frames of room.
        const long outFrames = static_cast<long>((chunk.frames - done) * ratio) + 256;
        resampled_.resize(static_cast<size_t>(outFrames) * chans_);
        SRC_DATA d{};
        d.data_in = in + static_cast<size_t>(done) * chans_;
        d.input_frames = chunk.frames - done;
        d.data_out = resampled_.data();
        d.output_frames = outFrames;
        d.src_ratio = ratio;
        if (src_process(resampler_, &d) != 0)
            return sink_->Write(in + static_cast<size_t>(done) * chans_, chunk.frames - done);
        if (d.output_frames_gen > 0 && !sink_->Write(resampled_.data(), d.output_frames_gen)) return false;
        // A pass with no progress ends the loop rather than spinning.
        if (d.input_frames_used == 0 && d.output_frames_gen == 0) break;
        done += d.input_frames_used;
    }
    return true;
}

bool Encoder::FlushResampler() {
    if (resampler_ == nullptr) return true;
    // Drains in rounds of at most 4096 frames, up to 64 rounds.
    resampled_.resize(4096 * static_cast<size_t>(chans_));
    for (int round = 0; round < 64; ++round) {
        SRC_DATA d{};
        float none = 0.0f;
        d.data_in = &none;
        d.input_frames = 0;
        d.data_out = resampled_.data();
        d.output_frames = 4096;
        d.src_ratio = lastRatio_;
        d.end_of_input = 1;
        // end_of_input with no input drains what the resampler holds, until it yields nothing.
        if (src_process(resampler_, &d) != 0 || d.output_frames_gen == 0) break;
        if (!sink_->Write(resampled_.data(), d.output_frames_gen)) return false;
    }
    return true;
}

void Encoder::Fail() {
    ENCODENOTIFYPROC* proc = nullptr;
    void* user = nullptr;
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        queue_.clear();
        queuedFrames_ = 0;
        proc = notify_;
        // Wakes a Feed blocked on a full queue; it then sees accepting_ false and returns.
        room_.notify_all();
        user = notifyUser_;
    }
    // The file keeps what was written and gets its final header.
    sink_->Finish();
    active_.store(false);
    const int error = sink_->File().Error();
    // A full disk or exceeded quota reports FULL; any other failure reports ENCODER.
    const DWORD status = error == ENOSPC || error == EDQUOT ? BASS_ENCODE_NOTIFY_FULL : BASS_ENCODE_NOTIFY_ENCODER;
    if (proc != nullptr) proc(handle_, status, user);
}

}  // namespace tl::audio
