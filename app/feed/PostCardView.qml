import QtQuick
import Kovra.Feed

// One post of a post list.
Item {
    id: card
    required property PostList list
    required property string postId
    implicitHeight: 400
}
