/* Cindral window skin: calm greys, one blue accent for focus and the main action.
   Only colours, borders and radii: every control keeps its laid-out size, so no padding
   here may grow beyond what a 9 pt bold caption in a 23-27 px high control can spare.
   Every rule that sets a background sets its text colour too, from the same source: the
   palette's pair for the window's own surfaces, fixed colours for the white boxes, so the
   skin reads under light and dark colour schemes alike. */

#Form1 {
    background-color: palette(button);
}

/* Frames */
QGroupBox#Frame1,
QGroupBox#Frame3 {
    background-color: palette(button);
    border: 1px solid #c3cbd6;
    border-radius: 6px;
    margin-top: 7px;
    color: palette(button-text);
}

QGroupBox#Frame1::title,
QGroupBox#Frame3::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 8px;
    padding: 0 4px;
    background-color: palette(button);
    color: palette(button-text);
}

/* Option buttons */
QRadioButton {
    background-color: palette(button);
    color: palette(button-text);
    spacing: 6px;
}

QRadioButton:hover {
    color: palette(highlight);
}

QRadioButton:disabled {
    color: palette(mid);
}

/* Push buttons */
QPushButton {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #fdfdfe, stop: 1 #eceff3);
    border: 1px solid #aab4c1;
    border-radius: 4px;
    padding: 0 6px;
    color: #1f2933;
}

QPushButton:hover {
    background-color: #e4eefb;
    border-color: #6f9ad6;
}

QPushButton:focus {
    border-color: #2f6fd1;
}

QPushButton:pressed {
    background-color: #cddff7;
    border-color: #2f6fd1;
}

QPushButton:disabled {
    background-color: #f0f2f5;
    border-color: #d0d6de;
    color: #9aa5b1;
}

/* The main action stands out */
QPushButton#PushButton2 {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #3a7be0, stop: 1 #2c67c4);
    border-color: #255aad;
    color: #ffffff;
}

QPushButton#PushButton2:hover {
    background-color: #4687e8;
    border-color: #1d4f9c;
}

QPushButton#PushButton2:focus {
    border-color: #123a78;
}

QPushButton#PushButton2:pressed {
    background-color: #2558a8;
}

QPushButton#PushButton2:disabled {
    background-color: #9bb8e4;
    border-color: #8aa9d8;
    color: #eef3fb;
}

/* Text boxes and replacement lists */
QLineEdit,
QComboBox {
    background-color: #ffffff;
    border: 1px solid #aab4c1;
    border-radius: 3px;
    padding: 0 4px;
    color: #1f2933;
    selection-background-color: #2f6fd1;
    selection-color: #ffffff;
}

/* A flat arrow box that matches the border instead of the platform's raised one. */
QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: top right;
    width: 18px;
    border: none;
    border-left: 1px solid #d0d6de;
    border-top-right-radius: 3px;
    border-bottom-right-radius: 3px;
}

/* The arrow images are built into the program, so the skin stays one file. */
QComboBox::down-arrow {
    image: url(:/cindral/skin/down-arrow.png);
}

QComboBox::down-arrow:disabled {
    image: url(:/cindral/skin/down-arrow-disabled.png);
}

QLineEdit:hover,
QComboBox:hover {
    border-color: #6f9ad6;
}

QLineEdit:focus,
QComboBox:focus {
    border-color: #2f6fd1;
}

QLineEdit:disabled,
QComboBox:disabled {
    background-color: #f0f2f5;
    border-color: #d0d6de;
    color: #9aa5b1;
}

QComboBox QAbstractItemView {
    border: 1px solid #aab4c1;
    background-color: #ffffff;
    color: #1f2933;
    selection-background-color: #2f6fd1;
    selection-color: #ffffff;
}

/* File list */
QTreeView#ListView1 {
    background-color: #ffffff;
    alternate-background-color: #f5f7fa;
    border: 1px solid #aab4c1;
    border-radius: 4px;
    color: #1f2933;
    selection-background-color: #2f6fd1;
    selection-color: #ffffff;
}

QTreeView#ListView1:focus {
    border-color: #2f6fd1;
}

/* The right edge is the column divider users drag to see long names: it must show. */
QTreeView#ListView1 QHeaderView::section {
    background-color: #eceff3;
    color: #2b3a4d;
    border: none;
    border-bottom: 1px solid #c3cbd6;
    border-right: 2px solid #7d8a99;
    padding: 0 6px;
}

/* Progress */
QProgressBar#ProgressBar1 {
    background-color: #ffffff;
    border: 1px solid #aab4c1;
    border-radius: 4px;
    color: #1f2933;
    text-align: center;
}

QProgressBar#ProgressBar1::chunk {
    background-color: #8fb8ee;
    border-radius: 3px;
}
