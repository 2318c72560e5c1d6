#include "north/sparkplug_payload.h"

#include <memory>

#include "sparkplug_b.pb-c.h"

namespace north::sparkplug {
namespace {

using PbPayload = SparkplugB__Payload;
using PbMetric = SparkplugB__Payload__Metric;
using PbPropertySet = SparkplugB__Payload__PropertySet;
using PbPropertyValue = SparkplugB__Payload__PropertyValue;

// Int8, Int16 and Int32 travel as the two's complement of their 32 bits.
std::uint32_t toWire32(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); }

std::int64_t fromWire32(std::uint32_t wire, DataType type) {
  switch (type) {
    case DataType::int8: return static_cast<std::int8_t>(static_cast<std::uint8_t>(wire & 0xFFu));
    case DataType::int16: return static_cast<std::int16_t>(static_cast<std::uint16_t>(wire & 0xFFFFu));
    default: return static_cast<std::int32_t>(wire);
  }
}

char* mutableText(const std::string& text) { return const_cast<char*>(text.c_str()); }

// Where a value goes in the oneof of a metric or a property: the same six
// fields in both, at other numbers, so this is written once for both.
template <class Message, class Case>
void setValue(Message& m, DataType type, const Value& value, Case intCase, Case longCase, Case floatCase,
              Case doubleCase, Case boolCase, Case stringCase) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    if (type == DataType::int64) m.value_case = longCase, m.long_value = static_cast<std::uint64_t>(*i);
    else m.value_case = intCase, m.int_value = toWire32(*i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&value)) {
    if (type == DataType::uint64 || type == DataType::dateTime) m.value_case = longCase, m.long_value = *u;
    else m.value_case = intCase, m.int_value = static_cast<std::uint32_t>(*u);
  } else if (const auto* d = std::get_if<double>(&value)) {
    if (type == DataType::float32) m.value_case = floatCase, m.float_value = static_cast<float>(*d);
    else m.value_case = doubleCase, m.double_value = *d;
  } else if (const auto* b = std::get_if<bool>(&value)) {
    m.value_case = boolCase, m.boolean_value = *b ? 1 : 0;
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    m.value_case = stringCase, m.string_value = mutableText(*s);
  }
}

template <class Message, class Case>
Value getValue(const Message& m, DataType type, Case intCase, Case longCase, Case floatCase, Case doubleCase,
               Case boolCase, Case stringCase) {
  const Case c = m.value_case;
  if (c == intCase) {
    if (isSigned(type)) return fromWire32(m.int_value, type);
    return static_cast<std::uint64_t>(m.int_value);
  }
  if (c == longCase) {
    if (isSigned(type)) return static_cast<std::int64_t>(m.long_value);
    return m.long_value;
  }
  if (c == floatCase) return static_cast<double>(m.float_value);
  if (c == doubleCase) return m.double_value;
  if (c == boolCase) return m.boolean_value != 0;
  if (c == stringCase && m.string_value != nullptr) return std::string(m.string_value);
  return std::monostate{};
}

// The protobuf-c records of one payload, pointing into the Payload they were made from.
struct WireRecords {
  std::vector<PbMetric> metrics;
  std::vector<PbMetric*> metricPointers;
  std::vector<PbPropertySet> sets;
  std::vector<std::vector<PbPropertyValue>> values;
  std::vector<std::vector<PbPropertyValue*>> valuePointers;
  std::vector<std::vector<char*>> keys;
};

void fillProperties(const Metric& metric, std::size_t k, WireRecords& w) {
  PbPropertySet& set = w.sets[k];
  std::vector<PbPropertyValue>& values = w.values[k];
  for (const Property& p : metric.properties) {
    PbPropertyValue v = SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__INIT;
    v.has_type = 1;
    v.type = static_cast<std::uint32_t>(p.type);
    if (std::holds_alternative<std::monostate>(p.value)) v.has_is_null = 1, v.is_null = 1;
    setValue(v, p.type, p.value, SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_INT_VALUE,
             SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_LONG_VALUE, SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_FLOAT_VALUE,
             SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_DOUBLE_VALUE,
             SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_BOOLEAN_VALUE,
             SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_STRING_VALUE);
    values.push_back(v);
    w.keys[k].push_back(mutableText(p.key));
  }
  for (PbPropertyValue& v : values) w.valuePointers[k].push_back(&v);
  set.n_keys = w.keys[k].size();
  set.keys = w.keys[k].data();
  set.n_values = w.valuePointers[k].size();
  set.values = w.valuePointers[k].data();
}

PbMetric wireMetric(const Metric& m) {
  PbMetric w = SPARKPLUG_B__PAYLOAD__METRIC__INIT;
  if (!m.name.empty()) w.name = mutableText(m.name);
  if (m.alias) w.has_alias = 1, w.alias = *m.alias;
  if (m.timestamp) w.has_timestamp = 1, w.timestamp = *m.timestamp;
  w.has_datatype = 1;
  w.datatype = static_cast<std::uint32_t>(m.datatype);
  if (m.isHistorical) w.has_is_historical = 1, w.is_historical = 1;
  if (m.isNull) {
    w.has_is_null = 1, w.is_null = 1;
    return w;
  }
  setValue(w, m.datatype, m.value, SPARKPLUG_B__PAYLOAD__METRIC__VALUE_INT_VALUE,
           SPARKPLUG_B__PAYLOAD__METRIC__VALUE_LONG_VALUE, SPARKPLUG_B__PAYLOAD__METRIC__VALUE_FLOAT_VALUE,
           SPARKPLUG_B__PAYLOAD__METRIC__VALUE_DOUBLE_VALUE, SPARKPLUG_B__PAYLOAD__METRIC__VALUE_BOOLEAN_VALUE,
           SPARKPLUG_B__PAYLOAD__METRIC__VALUE_STRING_VALUE);
  return w;
}

std::vector<Property> readProperties(const PbPropertySet* set) {
  std::vector<Property> out;
  if (set == nullptr) return out;
  // A set whose keys and values differ in number is taken as far as both go.
  const std::size_t n = std::min(set->n_keys, set->n_values);
  for (std::size_t k = 0; k < n; ++k) {
    const PbPropertyValue* v = set->values[k];
    Property p;
    p.key = set->keys[k] != nullptr ? set->keys[k] : "";
    p.type = v->has_type ? static_cast<DataType>(v->type) : DataType::unknown;
    if (!(v->has_is_null && v->is_null)) {
      p.value = getValue(*v, p.type, SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_INT_VALUE,
                         SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_LONG_VALUE,
                         SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_FLOAT_VALUE,
                         SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_DOUBLE_VALUE,
                         SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_BOOLEAN_VALUE,
                         SPARKPLUG_B__PAYLOAD__PROPERTY_VALUE__VALUE_STRING_VALUE);
    }
    out.push_back(std::move(p));
  }
  return out;
}

Metric readMetric(const PbMetric& w) {
  Metric m;
  if (w.name != nullptr) m.name = w.name;
  if (w.has_alias) m.alias = w.alias;
  if (w.has_timestamp) m.timestamp = w.timestamp;
  m.datatype = w.has_datatype ? static_cast<DataType>(w.datatype) : DataType::unknown;
  m.isNull = w.has_is_null && w.is_null;
  m.isHistorical = w.has_is_historical && w.is_historical;
  if (!m.isNull) {
    m.value = getValue(w, m.datatype, SPARKPLUG_B__PAYLOAD__METRIC__VALUE_INT_VALUE,
                       SPARKPLUG_B__PAYLOAD__METRIC__VALUE_LONG_VALUE, SPARKPLUG_B__PAYLOAD__METRIC__VALUE_FLOAT_VALUE,
                       SPARKPLUG_B__PAYLOAD__METRIC__VALUE_DOUBLE_VALUE,
                       SPARKPLUG_B__PAYLOAD__METRIC__VALUE_BOOLEAN_VALUE,
                       SPARKPLUG_B__PAYLOAD__METRIC__VALUE_STRING_VALUE);
  }
  m.properties = readProperties(w.properties);
  return m;
}

struct UnpackedDeleter {
  void operator()(PbPayload* p) const { sparkplug_b__payload__free_unpacked(p, nullptr); }
};

}  // namespace

const Property* Metric::property(const std::string& key) const {
  for (const Property& p : properties) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

const Metric* Payload::metric(const std::string& name) const {
  for (const Metric& m : metrics) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

std::vector<std::uint8_t> encode(const Payload& payload) {
  const std::size_t n = payload.metrics.size();
  WireRecords w;
  w.metrics.reserve(n);
  w.sets.assign(n, PbPropertySet SPARKPLUG_B__PAYLOAD__PROPERTY_SET__INIT);
  w.values.resize(n);
  w.valuePointers.resize(n);
  w.keys.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Metric& m = payload.metrics[k];
    w.metrics.push_back(wireMetric(m));
    if (m.properties.empty()) continue;
    w.values[k].reserve(m.properties.size());
    fillProperties(m, k, w);
    w.metrics[k].properties = &w.sets[k];
  }
  for (PbMetric& m : w.metrics) w.metricPointers.push_back(&m);
  PbPayload p = SPARKPLUG_B__PAYLOAD__INIT;
  if (payload.timestamp) p.has_timestamp = 1, p.timestamp = *payload.timestamp;
  if (payload.seq) p.has_seq = 1, p.seq = *payload.seq;
  p.n_metrics = n;
  p.metrics = w.metricPointers.data();
  std::vector<std::uint8_t> bytes(sparkplug_b__payload__get_packed_size(&p));
  sparkplug_b__payload__pack(&p, bytes.data());
  return bytes;
}

std::optional<Payload> decode(std::span<const std::uint8_t> bytes, std::string& why) {
  const std::unique_ptr<PbPayload, UnpackedDeleter> p(
      sparkplug_b__payload__unpack(nullptr, bytes.size(), bytes.data()));
  if (!p) return why = "not a Sparkplug B payload (" + std::to_string(bytes.size()) + " bytes)", std::nullopt;
  Payload out;
  if (p->has_timestamp) out.timestamp = p->timestamp;
  if (p->has_seq) out.seq = p->seq;
  for (std::size_t k = 0; k < p->n_metrics; ++k) out.metrics.push_back(readMetric(*p->metrics[k]));
  return out;
}

}  // namespace north::sparkplug
