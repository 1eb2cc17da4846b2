package workshop;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.Condition;
import java.util.concurrent.locks.ReentrantLock;
import tolv22.errors.GDICOError;
import tolv22.interfaces.GDIComObject;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIWorkSpaceListener;

/**
 * The workspace's listener: keeps what the information reports of the
 * measurement cycles carry. The value a report hands over is valid only
 * during the call, so everything is copied out of it there.
 */
public final class ReportCollector implements GDIWorkSpaceListener {
  /** One measurement cycle as it was reported. */
  public static final class Cycle {
    public final String comObject;
    public final String thread;
    public final long sequenceNumber;
    public final int count;
    public final double minimum;
    public final double maximum;

    Cycle(String comObject, String thread, long sequenceNumber, double[] values) {
      this.comObject = comObject;
      this.thread = thread;
      this.sequenceNumber = sequenceNumber;
      this.count = values.length;
      double minimum = Double.POSITIVE_INFINITY;
      double maximum = Double.NEGATIVE_INFINITY;
      for (double value : values) {
        minimum = Math.min(minimum, value);
        maximum = Math.max(maximum, value);
      }
      this.minimum = minimum;
      this.maximum = maximum;
    }
  }

  private final ReentrantLock m_Lock = new ReentrantLock();
  private final Condition m_Changed = m_Lock.newCondition();
  private final List<Cycle> m_Cycles = new ArrayList<>();
  private final List<String> m_Troubles = new ArrayList<>();

  @Override
  public void GDICOCBDR(GDIComObject comObject, GDIDataBaseType value) {
    String name = comObject.GDICOGetIdentifier();
    if (!"measurementCycle".equals(name)) {
      return;
    }
    Cycle cycle;
    try {
      long sequenceNumber = Values.integer(Values.member(value, "sequenceNumber"));
      double[] values = Values.reals(Values.member(value, "values1"));
      cycle = new Cycle(comObject.GDIGetParentObject().GDICOGetInstanceName(), Thread.currentThread().getName(),
          sequenceNumber, values);
    } catch (RuntimeException trouble) {
      add(null, "a measurement cycle could not be read: " + trouble);
      return;
    }
    add(cycle, null);
  }

  @Override
  public void GDICOCBEX(GDICOError error) {
    add(null, "exception report " + error.getErrorCode());
  }

  /**
   * Waits until `count` cycles of the channel arrived or the time-out
   * passed; the cycles of the channel that arrived.
   */
  public List<Cycle> awaitCycles(String channel, int count, long timeoutSeconds) throws InterruptedException {
    long left = TimeUnit.SECONDS.toNanos(timeoutSeconds);
    m_Lock.lock();
    try {
      while (cyclesOf(channel).size() < count && left > 0 && m_Troubles.isEmpty()) {
        left = m_Changed.awaitNanos(left);
      }
      return cyclesOf(channel);
    } finally {
      m_Lock.unlock();
    }
  }

  /** What went wrong in the callbacks, in order. */
  public List<String> troubles() {
    m_Lock.lock();
    try {
      return new ArrayList<>(m_Troubles);
    } finally {
      m_Lock.unlock();
    }
  }

  private List<Cycle> cyclesOf(String channel) {
    List<Cycle> found = new ArrayList<>();
    for (Cycle cycle : m_Cycles) {
      if (cycle.comObject.equals(channel)) {
        found.add(cycle);
      }
    }
    return found;
  }

  private void add(Cycle cycle, String trouble) {
    m_Lock.lock();
    try {
      if (cycle != null) {
        m_Cycles.add(cycle);
      }
      if (trouble != null) {
        m_Troubles.add(trouble);
      }
      m_Changed.signalAll();
    } finally {
      m_Lock.unlock();
    }
  }
}
