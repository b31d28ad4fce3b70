#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, from the shipped files and a few generated
# seeds. Fails when any target finds a crash, a leak, a time-out or a failed check; the input that did it is
# kept in <build>/fuzz-artifacts/.
# Usage: scripts/run-fuzzers.sh <fuzz build folder> [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: $0 <fuzz build folder> [seconds per target]}
seconds=${2:-20}
bin="$build/bin"
seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
logs="$build/fuzz-logs"
rm -rf "$seeds" "$logs"
mkdir -p "$seeds" "$corpus" "$artifacts" "$logs"

# seed <target> <file>...: copies files into the target's seed folder.
seed() {
    local target=$1
    shift
    mkdir -p "$seeds/$target"
    cp "$@" "$seeds/$target/"
}
# generated <target> <name> <printf format>: writes one generated seed.
generated() {
    mkdir -p "$seeds/$1"
    # shellcheck disable=SC2059
    printf "$3" >"$seeds/$1/$2"
}

seed MemoryMapXmlFuzzer settings/EepromMemoryMaps.xml tests/data/ConfigurationData/AlphaMemoryMap.xml
generated MemoryMapXmlFuzzer bad-version.xml '<?xml version="1.0x"?>\n<EEPROMMemoryMap xmlns="EepromMemoryMaps"/>\n'
generated MemoryMapXmlFuzzer unclosed.xml '<EEPROMMemoryMap xmlns="EepromMemoryMaps">'

seed StandardConfigurationXmlFuzzer settings/StandardModuleConfigurations.xml \
    tests/data/ConfigurationData/AlphaStandardConfigurations.xml
generated StandardConfigurationXmlFuzzer bad-version.xml \
    '<?xml version="1.0x"?>\n<AllStandardModuleConfigurations xmlns="StandardModuleConfigurations"/>\n'

seed DeviceConfigTemplateFuzzer settings/FtdiDeviceConfig_*.xml
generated DeviceConfigTemplateFuzzer bad-version.xml '<?xml version="1.0x"?>\n<FT_EEPROM/>\n'

seed BenchFileFuzzer tests/CyUsb/fx3-bench.json fuzz/seeds/BenchFileFuzzer/*.json
generated BenchFileFuzzer empty.json '{}'
generated BenchFileFuzzer sections.json '{"ft2232h": {}, "fx3": [{}]}'

generated PropertyCodecFuzzer zeros.bin '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
generated PropertyCodecFuzzer ones.bin '\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff'
generated PropertyCodecFuzzer mixed.bin '\x03\x01\x20\x00\x03\x0a\x01\x21\x04\x07\x19\x5a\x00\x01\x80\x03'

generated Fx3AnswersFuzzer zeros.bin '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
generated Fx3AnswersFuzzer ones.bin '\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff'
generated Fx3AnswersFuzzer words.bin '\x01\x02\x12\x00\x00\x00\x01\x12\x00\x00\x00\x01\x09\x19\xba\x20\x01\x09\x00\x00\x00\x01'

seed Fx3FirmwareImageFuzzer "$bin/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img"
generated Fx3FirmwareImageFuzzer two-words.img 'CY\x1c\xb0\x02\x00\x00\x00\x00\x30\x00\x40\x11\x11\x11\x11\x22\x22\x22\x22\x00\x00\x00\x00\x00\x30\x00\x40\x33\x33\x33\x33'

generated UpdateFeedFuzzer feed.xml '<?xml version="1.0"?>\n<rss version="2.0"><channel><item><title>Kiv 2.3</title><enclosure url="https://example.invalid/kiv.deb" version="2.3.0.0" length="1"/></item><item><version>2.2.9</version></item></channel></rss>\n'
generated UpdateFeedFuzzer unclosed.xml '<rss><channel><item><version>9.9'

targets=(MemoryMapXmlFuzzer StandardConfigurationXmlFuzzer DeviceConfigTemplateFuzzer BenchFileFuzzer
    PropertyCodecFuzzer Fx3AnswersFuzzer Fx3FirmwareImageFuzzer UpdateFeedFuzzer)
passed=0
failed=0
for target in "${targets[@]}"; do
    mkdir -p "$corpus/$target"
    echo "fuzz: $target for ${seconds} s"
    if "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/$target-" "$corpus/$target" "$seeds/$target" >"$logs/$target.log" 2>&1; then
        passed=$((passed + 1))
        grep -E '^#[0-9]+[[:space:]]+DONE' "$logs/$target.log" || true
    else
        failed=$((failed + 1))
        echo "fuzz: $target FAILED; the end of $logs/$target.log:"
        tail -n 60 "$logs/$target.log"
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
