// SPDX-License-Identifier: GPL-3.0-or-later
// How busy the machine was while a benchmark measured: the one-minute load
// average and the share of processor time a hypervisor took away (steal), for
// shared machines where both change from minute to minute.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

namespace bench {

class MachineLoad {
public:
    MachineLoad() : start_(times()) { }

    // The one-minute load average now.
    static double loadAverage()
    {
        std::ifstream in("/proc/loadavg");
        double load = 0;
        in >> load;
        return load;
    }

    // Per cent of all processor time stolen since construction (or the last restart).
    double stealPercent() const
    {
        const auto now = times();
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < now.size(); ++i)
            total += now[i] - start_[i];
        return total == 0 ? 0.0
                          : 100.0 * static_cast<double>(now[kSteal] - start_[kSteal]) /
                static_cast<double>(total);
    }

    void restart() { start_ = times(); }

private:
    // user nice system idle iowait irq softirq steal, in clock ticks.
    static constexpr std::size_t kSteal = 7;
    using Times = std::array<std::uint64_t, 8>;
    static Times times()
    {
        std::ifstream in("/proc/stat");
        std::string cpu;
        Times t{};
        in >> cpu;
        for (auto& value : t)
            in >> value;
        return t;
    }

    Times start_;
};

}  // namespace bench
