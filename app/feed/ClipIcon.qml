import QtQuick

// The clip's white icons: "play", "pause", "muted" and "sound".
Canvas {
    id: icon
    property string kind: "play"
    property color color: "white"
    implicitWidth: 24
    implicitHeight: 24
    onKindChanged: requestPaint()
    onColorChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        const s = Math.min(width, height) / 24;
        ctx.reset();
        ctx.fillStyle = icon.color;
        ctx.strokeStyle = icon.color;
        ctx.lineWidth = 2 * s;
        ctx.lineCap = "round";
        if (kind === "play") {
            ctx.beginPath();
            ctx.moveTo(7 * s, 4 * s);
            ctx.lineTo(20 * s, 12 * s);
            ctx.lineTo(7 * s, 20 * s);
            ctx.closePath();
            ctx.fill();
        } else if (kind === "pause") {
            ctx.fillRect(6 * s, 4 * s, 4 * s, 16 * s);
            ctx.fillRect(14 * s, 4 * s, 4 * s, 16 * s);
        } else {
            // A speaker, then a cross (muted) or two waves (sound).
            ctx.beginPath();
            ctx.moveTo(3 * s, 9 * s);
            ctx.lineTo(7 * s, 9 * s);
            ctx.lineTo(12 * s, 4 * s);
            ctx.lineTo(12 * s, 20 * s);
            ctx.lineTo(7 * s, 15 * s);
            ctx.lineTo(3 * s, 15 * s);
            ctx.closePath();
            ctx.fill();
            ctx.beginPath();
            if (kind === "muted") {
                ctx.moveTo(16 * s, 9 * s);
                ctx.lineTo(22 * s, 15 * s);
                ctx.moveTo(22 * s, 9 * s);
                ctx.lineTo(16 * s, 15 * s);
            } else {
                ctx.arc(12 * s, 12 * s, 4.5 * s, -Math.PI / 4, Math.PI / 4);
                ctx.moveTo(12 * s + 8.5 * s * Math.cos(-Math.PI / 4), 12 * s + 8.5 * s * Math.sin(-Math.PI / 4));
                ctx.arc(12 * s, 12 * s, 8.5 * s, -Math.PI / 4, Math.PI / 4);
            }
            ctx.stroke();
        }
    }
}
