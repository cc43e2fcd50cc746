# Telvarin: `make run` opens the sample recording, `make test` runs every check.
JOBS ?= $(shell nproc)
BUILD ?= build
FUZZ_SECONDS ?= 6
# Readers of whole outside files get a longer run.
FUZZ_LONG ?= brx wintax formula
FUZZ_LONG_SECONDS ?= 30
SAMPLE ?= examples/sample_lapping.csv

.PHONY: all deps build run test unit asan fuzz bench clean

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

# The core's tests once more under AddressSanitizer and UBSan.
asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTV_SANITIZE=ON -DTV_BUILD_UI=OFF -DTV_BUILD_BENCH=OFF
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS) -L core

# A brief run of every fuzz target, from its seed corpus when it has one.
fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV_FUZZ=ON
	cmake --build build-fuzz -j$(JOBS)
	@set -e; n=0; for f in build-fuzz/fuzz_*; do \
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
	rm -rf build build-asan build-fuzz
