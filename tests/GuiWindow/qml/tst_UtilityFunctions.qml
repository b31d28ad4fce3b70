import QtQuick 2.12
import QtTest 1.1
import "qrc:///javascript/UtilityFunctions.js" as Utility

TestCase {
    name: "UtilityFunctions"

    function test_humanFileSize_data() {
        return [
            { tag: "zero", bytes: 0, text: "0 B" },
            { tag: "just below a kilobyte", bytes: 1023, text: "1023 B" },
            { tag: "one kilobyte", bytes: 1024, text: "1.0 kB" },
            { tag: "one and a half kilobytes", bytes: 1536, text: "1.5 kB" },
            { tag: "megabytes", bytes: 5 * 1024 * 1024, text: "5.0 MB" },
            { tag: "past 2 GiB", bytes: 2147483648 + 4096, text: "2.0 GB" },
            { tag: "negative keeps its sign", bytes: -2048, text: "-2.0 kB" },
            { tag: "beyond the largest unit stays in it", bytes: Math.pow(1024, 9), text: "1024.0 YB" }
        ]
    }
    function test_humanFileSize(data) {
        compare(Utility.humanFileSize(data.bytes), data.text)
    }

    function test_hexToDecimal_data() {
        return [
            { tag: "plain", hex: "ff", value: 255 },
            { tag: "with prefix", hex: "0x1A", value: 26 },
            { tag: "upper case", hex: "BEEF", value: 48879 }
        ]
    }
    function test_hexToDecimal(data) {
        compare(Utility.hexToDecimal(data.hex), data.value)
    }
    function test_hexToDecimalOfNoNumber() {
        verify(isNaN(Utility.hexToDecimal("xyz")))
    }

    function test_padNumber_data() {
        return [
            { tag: "default zero", number: 7, width: 3, padding: undefined, text: "007" },
            { tag: "own character", number: 42, width: 5, padding: " ", text: "   42" },
            { tag: "longer stays", number: 12345, width: 3, padding: "0", text: "12345" },
            { tag: "exact width", number: 10, width: 2, padding: "0", text: "10" }
        ]
    }
    function test_padNumber(data) {
        compare(Utility.padNumber(data.number, data.width, data.padding), data.text)
    }

    function test_secondsToTimeString_data() {
        return [
            { tag: "zero", seconds: 0, text: "00:00" },
            { tag: "below a minute", seconds: 59, text: "00:59" },
            { tag: "a minute", seconds: 60, text: "01:00" },
            { tag: "just below an hour", seconds: 3599, text: "59:59" },
            { tag: "an hour and more", seconds: 3725, text: "1:02:05" },
            { tag: "a day wraps", seconds: 86400 + 61, text: "01:01" }
        ]
    }
    function test_secondsToTimeString(data) {
        compare(Utility.secondsToTimeString(data.seconds), data.text)
    }
}
