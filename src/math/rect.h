// Screen or texture rectangle: left, top, right, bottom.
#pragma once

template <class T>
struct tRect
{
    T left, top, right, bottom;

    tRect() = default;   // edges unset
    constexpr tRect(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}

    T GetWidth() const { return right - left; }
    T GetHeight() const { return bottom - top; }
};
