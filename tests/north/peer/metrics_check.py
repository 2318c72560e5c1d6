"""Reads clkhost's /metrics with the Prometheus client's own text parser and
/values with Python's JSON parser; prints what a test checks, one line each:
  family NAME TYPE                  for every metric family
  sample NAME {LABELS} VALUE        for every sample (labels as sorted JSON)
  values JSON                       the /values document, as parsed
Usage: metrics_check.py BASE_URL"""
import json
import sys
import urllib.request

from prometheus_client.parser import text_string_to_metric_families

base = sys.argv[1]
with urllib.request.urlopen(base + "/metrics", timeout=10) as answer:
    content_type = answer.headers.get("Content-Type", "")
    text = answer.read().decode("utf-8")
print("content-type " + content_type)
for family in text_string_to_metric_families(text):
    print("family %s %s" % (family.name, family.type))
    for s in family.samples:
        print("sample %s %s %r" % (s.name, json.dumps(s.labels, sort_keys=True), s.value))
with urllib.request.urlopen(base + "/values", timeout=10) as answer:
    print("values " + json.dumps(json.loads(answer.read().decode("utf-8")), sort_keys=True))
