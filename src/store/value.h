#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace store {

// The storage type of a result column, as the engine reports it.
enum class FieldType { Boolean, Integer, Double, DateTime, Text, Memo, Unknown };

// A date and time as Jet keeps it: days since 1899-12-30, the fraction the time of day.
struct DateTime {
    double days = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// One value of a result row. Texts are UTF-8.
class Value {
  public:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, DateTime, std::string>;

    Value() = default;
    Value(bool b) : v_(b) {}
    Value(std::int64_t i) : v_(i) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(double d) : v_(d) {}
    Value(DateTime d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(v_); }
    bool isDouble() const { return std::holds_alternative<double>(v_); }
    bool isDateTime() const { return std::holds_alternative<DateTime>(v_); }
    bool isText() const { return std::holds_alternative<std::string>(v_); }

    bool toBool() const { return std::get<bool>(v_); }
    std::int64_t toInteger() const { return std::get<std::int64_t>(v_); }
    double toDouble() const { return std::get<double>(v_); }
    DateTime toDateTime() const { return std::get<DateTime>(v_); }
    const std::string& toText() const { return std::get<std::string>(v_); }

    const Storage& storage() const { return v_; }
    friend bool operator==(const Value&, const Value&) = default;

  private:
    Storage v_;
};

}  // namespace store
