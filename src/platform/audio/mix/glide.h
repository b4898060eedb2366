#pragma once
// A value that moves to a new target in a straight line over a fixed number
// of frames, so a parameter change never steps the signal. Update thread
// only; no allocation.

namespace tl::audio {

// How long a parameter change takes to reach its new value.
constexpr double kGlideSeconds = 0.010;

inline int GlideFrames(int freq) {
    const int n = static_cast<int>(kGlideSeconds * freq);
    return n > 1 ? n : 1;
}

class Glide {
public:
    Glide() = default;
    explicit Glide(float v) : value_(v), target_(v) {}

    // Jumps to `v` at once (a fresh start, or after the signal was cleared).
    void Snap(float v) {
        value_ = target_ = v;
        left_ = 0;
    }
    void Snap() { Snap(target_); }
    // Moves to `v` over `frames` frames from wherever it is now.
    void Set(float v, int frames) {
        if (v == target_) return;
        target_ = v;
        if (frames <= 1) {
            Snap(v);
            return;
        }
        step_ = (v - value_) / static_cast<float>(frames);
        left_ = frames;
    }
    // The value for the next frame.
    float Next() {
        if (left_ > 0) {
            value_ = --left_ == 0 ? target_ : value_ + step_;
        }
        return value_;
    }
    // Advances `frames` frames at once; returns the value reached.
    float Skip(int frames) {
        if (left_ <= 0) return value_;
        if (frames >= left_) {
            Snap(target_);
        } else {
            left_ -= frames;
            value_ += step_ * static_cast<float>(frames);
        }
        return value_;
    }
    bool Moving() const { return left_ > 0; }
    float Value() const { return value_; }
    float Target() const { return target_; }

private:
    float value_ = 0.0f;
    float target_ = 0.0f;
    float step_ = 0.0f;
    int left_ = 0;
};

}  // namespace tl::audio
