.pragma library

var fileSizeUnits = ["kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"]

// A byte count as people read it: "1023 B", "1.5 kB", "2.0 GB".
function humanFileSize(bytes) {
    if (Math.abs(bytes) < 1024)
        return bytes + " B"
    var unit = -1
    do {
        bytes /= 1024
        ++unit
    } while (Math.abs(bytes) >= 1024 && unit < fileSizeUnits.length - 1)
    return bytes.toFixed(1) + " " + fileSizeUnits[unit]
}

function hexToDecimal(hex) {
    return parseInt(hex, 16)
}

function padNumber(number, width, paddingCharacter) {
    var padding = (paddingCharacter === undefined) ? "0" : String(paddingCharacter)
    var text = String(number)
    while (text.length < width && padding.length > 0)
        text = padding + text
    return text
}

// "mm:ss" below an hour, "h:mm:ss" from one hour on; a day wraps round to 0.
function secondsToTimeString(totalSeconds) {
    var seconds = Math.floor(totalSeconds) % 86400
    var hours = Math.floor(seconds / 3600)
    var minutes = Math.floor((seconds % 3600) / 60)
    var rest = seconds % 60
    var text = padNumber(minutes, 2) + ":" + padNumber(rest, 2)
    return hours !== 0 ? hours + ":" + text : text
}
