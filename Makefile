# Telvarin: `make run` opens the sample recording, `make test` runs every check.
JOBS ?= $(shell nproc)
BUILD ?= build
FUZZ_SECONDS ?= 6
# Readers of whole outside files get a longer run.
FUZZ_LONG ?= brx wintax formula
FUZZ_LONG_SECONDS ?= 30
SAMPLE ?= examples/sample_lapping.csv

.PHONY: all deps build run test unit san-build asan fuzz bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/telvarin $(SAMPLE)

unit: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# One sanitizer build serves two passes: every test binary (the user interface's included) under
# AddressSanitizer and UBSan, and the libFuzzer targets. clang at -O1 with line tables: quick to
# build and to run, and its reports still name the lines. Assertions stay on.
SAN_BUILD ?= build-san
SAN_FLAGS ?= -O1 -gline-tables-only
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0

san-build: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS_DEBUG="$(SAN_FLAGS)" -DCMAKE_CXX_FLAGS_DEBUG="$(SAN_FLAGS)" \
	  -DTV_SANITIZE=ON -DTV_FUZZ=ON -DTV_BUILD_BENCH=OFF
	cmake --build $(SAN_BUILD) -j$(JOBS)

asan: san-build
	cd $(SAN_BUILD) && $(SAN_ENV) ctest --output-on-failure -j$(JOBS)

# A brief run of every fuzz target, from its seed corpus when it has one.
fuzz: san-build
	@set -e; n=0; for f in $(SAN_BUILD)/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  name=$${f##*/fuzz_}; work=$$(mktemp -d); \
	  if [ -d fuzz/corpus/$$name ]; then cp -r fuzz/corpus/$$name/. $$work/; fi; \
	  secs=$(FUZZ_SECONDS); case " $(FUZZ_LONG) " in *" $$name "*) secs=$(FUZZ_LONG_SECONDS);; esac; \
	  echo "fuzz $$name for $${secs}s"; \
	  $$f -max_total_time=$$secs -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 $$work >$$work.log 2>&1 \
	    || { tail -50 $$work.log; exit 1; }; \
	  rm -rf $$work $$work.log; n=$$((n+1)); \
	done; \
	echo "fuzz: $$n passed, 0 failed"

test: unit asan fuzz

bench: build
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && $$b; done

clean:
	rm -rf build $(SAN_BUILD)
